// Writes the picture fuzzer's seeds into the folder given: one small file of
// every BMP variant the desktop shows, and bitmap arrays of several of them.
//   build-fuzz/write-picture-seeds fuzz/corpus/picture
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bmpwriter.h"
#include "variants.h"

namespace {

using bmpwriter::ArrayMember;
using bmpwriter::Format;
using bmpwriter::Header;

// Opening truncates a file already there, so a second run replaces the seeds. The folder must
// exist: if the open fails, the write does nothing and the result is false.
bool Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The second argument is the header size, not the compression: Os2(24, 16) is 24 bits per pixel
// with a 16-byte header in place of the full 64.
Format Os2(int bitsPerPixel, int headerSize = 64, bmpwriter::Compression compression = bmpwriter::Compression::None) {
    Format format;
    format.header = Header::Os2Info2;
    format.headerSize = headerSize;
    format.bitsPerPixel = bitsPerPixel;
    format.compression = compression;
    return format;
}

// The one format goes to both the pattern and the member, so the pixels suit the header they are
// stored under.
ArrayMember MemberOf(const Format& format, int width, int height, int displayWidth, int displayHeight) {
    return {PatternFor(format, width, height), format, displayWidth, displayHeight};
}

// Members for different screens, and members of the kinds only our own code reads.
std::vector<std::pair<std::string, std::vector<ArrayMember>>> Arrays() {
    Format core;
    core.header = Header::Os2Core;
    core.bitsPerPixel = 4;
    // Each pair is a file name without folder or extension, then the members in order. Within an
    // array no two pictures share a size (8x6, 10x8 and 4x3 in the first), so a decoded picture's
    // size tells which member was chosen.
    return {
        {"array-screens",
         {MemberOf(Os2(8), 8, 6, 640, 480), MemberOf(Os2(8), 10, 8, 1024, 768), MemberOf(Os2(24), 4, 3, 0, 0)}},
        {"array-os2-kinds",
         {MemberOf(core, 5, 4, 640, 480), MemberOf(Os2(24, 16), 6, 5, 1024, 768),
          MemberOf(Os2(8, 20, bmpwriter::Compression::Rle8), 7, 3, 0, 0)}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    bool saved = true;
    // `&=` still calls Save after a failure, so one bad file doesn't stop the others, yet the exit
    // status becomes 1.
    for (const Variant& variant : AllVariants())
        saved &= Save(folder + "/" + variant.name + ".bmp",
                      bmpwriter::WriteBmp(PatternFor(variant.format), variant.format));
    // Arrays share the folder with the variants and are written later, so an array named like a
    // variant would replace its file.
    for (const auto& [name, members] : Arrays())
        saved &= Save(folder + "/" + name + ".bmp", bmpwriter::WriteBitmapArray(members));
    if (!saved)
        std::fprintf(stderr, "%s: cannot write the seeds\n", folder.c_str());
    return saved ? 0 : 1;
}
