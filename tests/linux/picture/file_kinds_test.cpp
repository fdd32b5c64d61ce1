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
#include "temporary_folder.h"
#include "variants.h"

namespace {

struct FileKind {
    std::string name;
    std::function<std::string(const TemporaryFolder&)> make;  // gives the path to decode
};

std::vector<FileKind> FileKinds() {
    return {
        {"missing", [](const TemporaryFolder& dir) { return dir / "gone.bmp"; }},
        {"directory",
         [](const TemporaryFolder& dir) {
             std::filesystem::create_directory(dir / "folder.bmp");
             return dir / "folder.bmp";
         }},
        {"fifo",
         [](const TemporaryFolder& dir) {
             mkfifo((dir / "pipe.bmp").c_str(), 0600);
             return dir / "pipe.bmp";
         }},
        {"device", [](const TemporaryFolder&) { return std::string("/dev/zero"); }},
        {"link_to_a_device",
         [](const TemporaryFolder& dir) {
             std::filesystem::create_symlink("/dev/zero", dir / "zero.bmp");
             return dir / "zero.bmp";
         }},
    };
}

void PrintTo(const FileKind& kind, std::ostream* out) {
    *out << kind.name;
}

class NotAPictureFile : public testing::TestWithParam<FileKind> {};

// Opening a FIFO for reading would wait for a writer that never comes; the
// alarm ends the test program should anything wait.
TEST_P(NotAPictureFile, FailsWithoutWaiting) {
    TemporaryFolder dir{"picture-test"};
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
    TemporaryFolder dir{"picture-test"};
    bmpwriter::Format format;
    bmpwriter::Image image = PatternFor(format);
    std::string target = dir.AddBytes("real.bmp", bmpwriter::WriteBmp(image, format));
    std::filesystem::create_symlink(target, dir / "link.bmp");
    Picture picture;
    ASSERT_TRUE(DecodePictureFile((dir / "link.bmp").c_str(), 1920, 1080, &picture));
    EXPECT_EQ(picture.pixels, bmpwriter::ExpectedPixels(image, format).pixels);
}

}  // namespace
