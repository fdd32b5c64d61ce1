/*
 * Runs BackgroundPathOf over a table of setup texts. The keyword counts in any letter case but
 * only at the very start of the text, and everything after the first equals sign is the path,
 * semicolons and leading spaces included.
 */
#include "setup_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct SetupCase {
    const char* setup;
    // None when the text should yield no path, which includes a keyword with nothing after its
    // equals sign.
    std::optional<std::string> path;
};

class SetupTextTest : public testing::TestWithParam<SetupCase> {};

TEST_P(SetupTextTest, BackgroundPathRunsToTheEndOfTheText) {
    auto path = BackgroundPathOf(GetParam().setup);
    // Has to be an ASSERT: it guarantees that the expected path exists wherever the one found is
    // compared with it below.
    ASSERT_EQ(path.has_value(), GetParam().path.has_value());
    if (path) {
        EXPECT_EQ(*path, *GetParam().path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupTextTest,
    testing::Values(SetupCase{"BACKGROUND=D:\\OS2\\BITMAP\\SKY.BMP", "D:\\OS2\\BITMAP\\SKY.BMP"},
                    SetupCase{"background=C:\\a.bmp", "C:\\a.bmp"}, SetupCase{"BackGround=C:\\a.bmp", "C:\\a.bmp"},
                    SetupCase{"BACKGROUND=C:\\Blue sky, 1994.BMP", "C:\\Blue sky, 1994.BMP"},
                    SetupCase{"BACKGROUND=C:\\a.bmp;BACKGROUND=C:\\b.bmp;", "C:\\a.bmp;BACKGROUND=C:\\b.bmp;"},
                    SetupCase{"BACKGROUND==x", "=x"}, SetupCase{"BACKGROUND= C:\\a.bmp", " C:\\a.bmp"},
                    SetupCase{"BACKGROUND=", std::nullopt}, SetupCase{"BACKGROUND", std::nullopt},
                    SetupCase{"BACKGROUN=C:\\a.bmp", std::nullopt}, SetupCase{" BACKGROUND=C:\\a.bmp", std::nullopt},
                    SetupCase{"TITLE=Desktop;BACKGROUND=C:\\a.bmp", std::nullopt},
                    SetupCase{"BACKGROUND:C:\\a.bmp", std::nullopt}, SetupCase{"", std::nullopt}));

}  // namespace
