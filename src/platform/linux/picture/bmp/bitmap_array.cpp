/*
 * Picks one picture out of a bitmap array and rebuilds it as a plain BMP. ReadMembers follows the
 * chain of array headers and keeps the members whose layout reads and whose bits are complete;
 * FitsBetter then compares them pair by pair. The winner's headers, tables and bits are copied
 * behind a new file header, since its old offsets count from the start of the whole array.
 */
#include "bitmap_array.h"

#include <cstdint>

#include "byte_reader.h"

namespace {

constexpr std::size_t kArrayHeaderSize = 14;

struct Member {
    BmpLayout layout;
    int displayWidth = 0;
    int displayHeight = 0;
};

struct Screen {
    int width;
    int height;
};

bool IsArrayHeader(ByteSpan file, std::size_t at) {
    return Fits(file, at, kArrayHeaderSize) && file[at] == 'B' && file[at + 1] == 'A';
}

// Every member that holds a picture we show; false when a link of the chain
// leads outside the file or back.
bool ReadMembers(ByteSpan file, std::vector<Member>* members) {
    std::size_t at = 0;
    while (true) {
        if (!IsArrayHeader(file, at))
            return false;
        Member member{{}, ReadU16(file, at + 10), ReadU16(file, at + 12)};
        if (ReadBmpLayout(file, at + kArrayHeaderSize, &member.layout) && BmpBitsComplete(file, member.layout))
            members->push_back(member);
        std::uint32_t next = ReadU32(file, at + 6);
        if (next == 0)
            return true;
        // Links must lead strictly forward, which is what ends the loop on a chain that points
        // back or at itself.
        if (next <= at)
            return false;
        at = next;
    }
}

std::int64_t Area(const Member& member) {
    return static_cast<std::int64_t>(member.layout.width) * member.layout.height;
}

bool MadeFor(const Member& member, Screen screen) {
    return member.displayWidth == screen.width && member.displayHeight == screen.height;
}

bool Covers(const Member& member, Screen screen) {
    return member.layout.width >= screen.width && member.layout.height >= screen.height;
}

bool FitsBetter(const Member& candidate, const Member& best, Screen screen) {
    if (MadeFor(candidate, screen) != MadeFor(best, screen))
        return MadeFor(candidate, screen);
    if (Covers(candidate, screen) != Covers(best, screen))
        return Covers(candidate, screen);
    // Both cover the screen or neither does. For 640x480, 800x600 beats 1024x768 as the smaller
    // cover, while 400x300 beats 320x200 as the larger of two that fall short.
    if (Area(candidate) != Area(best))
        return Covers(candidate, screen) == (Area(candidate) < Area(best));
    // Strictly more, so of equal members the earliest in the chain stays.
    return candidate.layout.bitsPerPixel > best.layout.bitsPerPixel;
}

void PutFileHeader(std::vector<std::uint8_t>* out, std::uint32_t bitsOffset) {
    out->assign(kFileHeaderSize, 0);
    (*out)[0] = 'B';
    (*out)[1] = 'M';
    WriteU32(*out, 10, bitsOffset);
}

}  // namespace

bool IsBitmapArray(ByteSpan file) {
    return IsArrayHeader(file, 0);
}

bool ExtractArrayMember(ByteSpan file, int screenWidth, int screenHeight, std::vector<std::uint8_t>* member) {
    std::vector<Member> members;
    if (!ReadMembers(file, &members) || members.empty())
        return false;
    const Member* best = &members.front();
    for (const Member& candidate : members)
        if (FitsBetter(candidate, *best, {screenWidth, screenHeight}))
            best = &candidate;
    const BmpLayout& layout = best->layout;
    std::size_t headers = layout.infoSize + layout.tableSize;
    // A 40-byte header with 256 four-byte colours puts the bits at 14 + 40 + 1024 = 1078.
    PutFileHeader(member, static_cast<std::uint32_t>(kFileHeaderSize + headers));
    member->insert(member->end(), file.begin() + layout.infoAt, file.begin() + layout.infoAt + headers);
    // Copies to the end of the array, later members included: a run-length or Huffman stream does
    // not give its length here.
    member->insert(member->end(), file.begin() + layout.bitsOffset, file.end());
    WriteU32(*member, 2, static_cast<std::uint32_t>(member->size()));
    return true;
}
