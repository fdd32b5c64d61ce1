// Draws the bundled sample pictures and writes them, in the BMP layouts the
// old desktop's bitmap folder held, into the folder given as the argument.
#include "bmpwriter.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using bmpwriter::Format;
using bmpwriter::Header;
using bmpwriter::Image;

namespace {

const int Width = 640;
const int Height = 480;

std::uint32_t Rgb(double r, double g, double b) {
    auto channel = [](double v) { return std::uint32_t(std::lround(std::fmin(std::fmax(v, 0), 255))); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Quantises v in 0..1 to one of `levels` steps, so a picture keeps to a palette.
double Step(double v, int levels) {
    return std::floor(std::fmin(std::fmax(v, 0), 0.999) * levels) / (levels - 1);
}

template <typename Paint>
Image Draw(Paint paint) {
    Image image{Width, Height, std::vector<std::uint32_t>(Width * Height)};
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            image.pixels[y * Width + x] = paint(double(x) / Width, double(y) / Height);
    return image;
}

// A sun setting over the sea, in full colour.
Image Sunset() {
    return Draw([](double x, double y) {
        const double horizon = 0.62;
        double sun = std::hypot(x - 0.5, (y - 0.52) * 0.75);
        if (y < horizon) {
            if (sun < 0.09)
                return Rgb(255, 236 - 300 * sun, 150);
            double t = y / horizon;
            return Rgb(40 + 215 * t, 30 + 110 * t * t, 110 - 60 * t);
        }
        double depth = (y - horizon) / (1 - horizon);
        double glitter = std::fabs(x - 0.5) < 0.09 * (1 - depth) && std::sin(y * 300) > 0.3;
        if (glitter)
            return Rgb(255, 200, 120);
        return Rgb(30 + 60 * (1 - depth), 40 + 50 * (1 - depth), 90 + 40 * (1 - depth));
    });
}

// Rolling hills under a pale sky, in a few dozen colours.
Image Hills() {
    return Draw([](double x, double y) {
        const double ridges[] = {0.45 + 0.06 * std::sin(x * 7 + 1), 0.58 + 0.05 * std::sin(x * 11),
                                 0.72 + 0.04 * std::sin(x * 5 + 2)};
        const std::uint32_t greens[] = {Rgb(96, 150, 90), Rgb(60, 125, 55), Rgb(35, 95, 40)};
        for (int layer = 2; layer >= 0; --layer)
            if (y > ridges[layer])
                return greens[layer];
        double t = Step(y / 0.6, 24);
        return Rgb(150 + 80 * t, 190 + 50 * t, 240);
    });
}

// Tiles in a diagonal wash of colour.
Image Tiles() {
    return Draw([](double x, double y) {
        bool dark = (int(x * 16) + int(y * 12)) % 2;
        double t = Step((x + y) / 2, 16);
        return dark ? Rgb(40 + 100 * t, 50, 120 - 60 * t) : Rgb(200, 170 + 60 * t, 90 + 120 * t);
    });
}

// Rings spreading from a point, in sixteen colours.
Image Rings() {
    return Draw([](double x, double y) {
        double r = std::hypot(x - 0.35, (y - 0.4) * 0.75);
        int ring = int(r * 30) % 16;
        return Rgb(20 + ring * 14, 60 + (ring % 4) * 40, 200 - ring * 10);
    });
}

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    Format windows24 = bmpwriter::Plain(24);
    Format os2Core8 = bmpwriter::Plain(8, Header::Os2Core);
    Format os2Info8 = bmpwriter::Plain(8, Header::Os2Info2);
    Format os2Short4 = bmpwriter::Plain(4, Header::Os2Info2, 16);
    bool written = Write(folder + "/SUNSET.BMP", WriteBmp(Sunset(), windows24)) &&
                   Write(folder + "/HILLS.BMP", WriteBmp(Hills(), os2Core8)) &&
                   Write(folder + "/TILES.BMP", WriteBmp(Tiles(), os2Info8)) &&
                   Write(folder + "/RINGS.BMP", WriteBmp(Rings(), os2Short4));
    return written ? 0 : 1;
}
