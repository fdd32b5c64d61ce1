// What stands behind a picture's name may not be a picture file at all, or
// may have changed since the folder was read: such a change just fails, and
// nothing but a regular file is ever opened for reading.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "bmpwriter.h"
#include "decoded_picture.h"
#include "temp_dir.h"
#include "variants.h"

namespace {

struct FileKind {
    std::string name;
    std::function<std::string(const TempDir&)> make;  // gives the path to decode
};

std::vector<FileKind> FileKinds() {
    return {
        {"missing", [](const TempDir& dir) { return dir.Path("gone.bmp"); }},
        {"directory",
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir.Path("folder.bmp"));
             return dir.Path("folder.bmp");
         }},
        {"fifo",
         [](const TempDir& dir) {
             mkfifo(dir.Path("pipe.bmp").c_str(), 0600);
             return dir.Path("pipe.bmp");
         }},
        {"device", [](const TempDir&) { return std::string("/dev/zero"); }},
        {"link_to_a_device",
         [](const TempDir& dir) {
             std::filesystem::create_symlink("/dev/zero", dir.Path("zero.bmp"));
             return dir.Path("zero.bmp");
         }},
    };
}

void PrintTo(const FileKind& kind, std::ostream* out) { *out << kind.name; }

class NotAPictureFile : public testing::TestWithParam<FileKind> {};

// Opening a FIFO for reading would wait for a writer that never comes; the
// alarm ends the test program should anything wait.
TEST_P(NotAPictureFile, FailsWithoutWaiting) {
    TempDir dir;
    std::string path = GetParam().make(dir);
    Picture picture;
    alarm(60);
    EXPECT_FALSE(DecodePictureFile(path.c_str(), 1920, 1080, &picture));
    alarm(0);
}

INSTANTIATE_TEST_SUITE_P(Files, NotAPictureFile, testing::ValuesIn(FileKinds()),
                         [](const testing::TestParamInfo<FileKind>& info) { return info.param.name; });

// The folder's search returns a link to a picture, so the change follows it.
TEST(PictureFile, ALinkToAPictureIsFollowed) {
    TempDir dir;
    bmpwriter::Format format;
    bmpwriter::Image image = PatternFor(format);
    std::string target = dir.Write("real.bmp", bmpwriter::WriteBmp(image, format));
    std::filesystem::create_symlink(target, dir.Path("link.bmp"));
    Picture picture;
    ASSERT_TRUE(DecodePictureFile(dir.Path("link.bmp").c_str(), 1920, 1080, &picture));
    EXPECT_EQ(picture.pixels, bmpwriter::ExpectedPixels(image, format).pixels);
}

}  // namespace
