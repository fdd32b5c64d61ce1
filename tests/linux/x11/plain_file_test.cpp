// Pictures whose rows lie in their file as they are shown are read and drawn
// by the process that shows them, a few rows at a time: they must come out
// as the decoding child would draw them, and a file cut short while it is
// being read must fail the change, never fault or read past what it holds.
#include <gtest/gtest.h>

#include "bmpwriter.h"
#include "decoded_picture.h"
#include "fill/fill.h"
#include "opened_picture.h"
#include "temporary_folder.h"
#include "variants.h"

#include "x_clients.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bmpwriter::Plain;
using bmpwriter::TopDown;

// Tall enough that each drawing thread reads its rows in several reads.
constexpr int Width = 301, Height = 700;

bmpwriter::Image Noise(int width, int height, std::uint32_t seed) {
    bmpwriter::Image image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back((std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u ^ seed) & 0xFFFFFF);
    return image;
}

std::vector<std::uint32_t> FilledFromMemory(const bmpwriter::Image& image, fill::Rect monitor) {
    std::vector<std::uint32_t> canvas(std::size_t(monitor.width) * monitor.height, 0xDEADBEEF);
    PixelRows rows{image.width,
                   image.height,
                   4,
                   std::ptrdiff_t(image.width) * 4,
                   reinterpret_cast<const std::uint8_t*>(image.pixels.data()),
                   true};
    EXPECT_TRUE(fill::Draw(rows, monitor, canvas.data(), monitor.width));
    return canvas;
}

// The canvas is exactly the monitor's size, so that a write past it is
// caught by the sanitizer; empty when the fill fails.
std::vector<std::uint32_t> FilledFromFile(const PlainPicture& picture, fill::Rect monitor) {
    std::vector<std::uint32_t> canvas(std::size_t(monitor.width) * monitor.height, 0xDEADBEEF);
    if (!fill::Draw(picture, monitor, canvas.data(), monitor.width))
        canvas.clear();
    return canvas;
}

TEST(PlainFile, RowsReadFromTheFileFillAsRowsInMemoryDo) {
    const bmpwriter::Format formats[] = {Plain(24), TopDown(Plain(24)), Plain(32), TopDown(Plain(32))};
    const fill::Rect monitors[] = {
        {0, 0, 290, 700},   // cropped, unscaled
        {0, 0, 100, 233},   // shrunk to a third
        {0, 0, 640, 1500},  // grown, the sides cropped
        {0, 0, 37, 1},      // one row
    };
    TemporaryFolder folder;
    bmpwriter::Image image = Noise(Width, Height, 0);
    for (const bmpwriter::Format& format : formats) {
        SCOPED_TRACE(format.bitsPerPixel);
        OpenedPicture file(folder.AddBytes("plain.bmp", bmpwriter::WriteBmp(image, format)));
        PlainPicture picture;
        ASSERT_TRUE(picture.Open(file.fd));
        for (const fill::Rect& monitor : monitors) {
            SCOPED_TRACE(std::to_string(monitor.width) + "x" + std::to_string(monitor.height));
            EXPECT_EQ(FilledFromFile(picture, monitor), FilledFromMemory(image, monitor));
        }
    }
}

// Cut short once opened: at the start, within the headers, halfway through
// the rows, one byte before the end. Removed, the open file is still read
// whole; rewritten, it shows what it then holds.
TEST(PlainFile, AFileChangedOnceOpenedFailsTheChangeOrShowsAPicture) {
    struct Case {
        const char* what;
        long cutTo;  // -1: not cut
        bool removed, rewritten, drawn;
    };
    bmpwriter::Image first = Noise(Width, Height, 0), second = Noise(Width, Height, 0x5A5A5A);
    std::vector<std::uint8_t> bytes = bmpwriter::WriteBmp(first, Plain(24));
    const long size = long(bytes.size());
    const Case cases[] = {
        {"emptied", 0, false, false, false},
        {"cut in the headers", 20, false, false, false},
        {"cut halfway", size / 2, false, false, false},
        {"one byte short", size - 1, false, false, false},
        {"removed", -1, true, false, true},
        {"rewritten", -1, false, true, true},
    };
    TemporaryFolder folder;
    const fill::Rect monitors[] = {{0, 0, Width, Height}, {0, 0, 100, 233}};
    for (const Case& c : cases) {
        for (const fill::Rect& monitor : monitors) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(monitor.width));
            std::string path = folder.AddBytes("changing.bmp", bytes);
            OpenedPicture file(path);
            PlainPicture picture;
            ASSERT_TRUE(picture.Open(file.fd));
            if (c.cutTo >= 0) {
                ASSERT_EQ(truncate(path.c_str(), c.cutTo), 0);
            }
            if (c.removed) {
                ASSERT_EQ(std::remove(path.c_str()), 0);
            }
            if (c.rewritten) {
                std::vector<std::uint8_t> other = bmpwriter::WriteBmp(second, Plain(24));
                std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                    .write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
            }
            std::vector<std::uint32_t> filled = FilledFromFile(picture, monitor);
            if (!c.drawn)
                EXPECT_TRUE(filled.empty());
            else
                EXPECT_EQ(filled, FilledFromMemory(c.rewritten ? second : first, monitor));
        }
    }
}

// Every layout through the root, against what the decoding child decodes of
// the same file: those read here and those decoded there alike, and a
// profile that changes the colours of rows that would otherwise be read here.
TEST(PlainFile, EveryLayoutShowsWhatTheDecodingChildDecodes) {
    std::vector<Variant> variants = AllVariants();
    bmpwriter::Format profiled = Plain(24, bmpwriter::Header::WindowsV5);
    profiled.profile = SwappingProfile();
    variants.push_back({"v5-swapping-profile", profiled});
    Xvfb server{{"-screen", "0", "13x7x24"}};
    ASSERT_TRUE(server.started());
    DesktopSession desktop{server};
    ASSERT_TRUE(desktop.opened);
    Observer observer{server};
    TemporaryFolder folder;
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        std::string path = folder.AddBytes(variant.name + ".bmp",
                                           bmpwriter::WriteBmp(PatternFor(variant.format), variant.format));
        Picture decoded;
        ASSERT_TRUE(DecodePictureFile(path.c_str(), 13, 7, &decoded));
        ASSERT_TRUE(kX11RootDesktop.show(OpenedPicture(path)));
        EXPECT_EQ(observer.Pixels(observer.PropertyPixmap("_XROOTPMAP_ID"), 13, 7), decoded.pixels);
    }
}

}  // namespace
