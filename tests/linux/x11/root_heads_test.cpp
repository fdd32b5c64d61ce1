// Every head of the screen filled on its own: the Xinerama heads where
// Xinerama is active, beside a RandR that tells only the first, and RandR's
// monitors otherwise; where no head lies stays black.

// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "reference_fill.h"
#include "x_clients.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

Picture Noise(int width, int height) {
    return MakePicture(width, height,
                       [](int x, int y) { return std::uint32_t(x * 2654435761u ^ y * 40503u) & 0xFFFFFF; });
}

bool Inside(const Monitor& m, int x, int y) {
    return x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height;
}

struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::vector<std::string>> xrandr;
    int width, height;
    // Later heads lie over earlier ones.
    std::vector<Monitor> heads;
};

TEST(RootHeads, EachHeadIsFilledOnItsOwnAndTheRestIsBlack) {
    const Case cases[] = {
        // Xvfb puts its Xinerama screens at one origin.
        {"two Xinerama screens",
         {"+xinerama", "-screen", "0", "320x240x24", "-screen", "1", "256x256x24"},
         {},
         320,
         256,
         {{0, 0, 320, 240}, {0, 0, 256, 256}}},
        {"two RandR monitors with a gap",
         {"-screen", "0", "640x240x24"},
         {{"--setmonitor", "left", "300/100x240/60+0+0", "screen"},
          {"--setmonitor", "right", "300/100x200/60+340+20", "none"}},
         640,
         240,
         {{0, 0, 300, 240}, {340, 20, 300, 200}}},
    };
    Picture picture = Noise(200, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Xvfb server(c.options);
        ASSERT_TRUE(server.started());
        for (std::vector<std::string> command : c.xrandr) {
            command.insert(command.begin(), "xrandr");
            ASSERT_TRUE(RunAgainst(server, command));
        }
        DesktopSession desktop(server);
        Observer observer(server);
        ASSERT_TRUE(ShowPictureOnX11Root(picture));
        std::vector<std::uint32_t> screen = observer.Pixels(observer.PropertyPixmap("_XROOTPMAP_ID"), c.width,
                                                            c.height);
        ASSERT_EQ(screen.size(), std::size_t(c.width) * c.height);
        for (std::size_t i = 0; i < c.heads.size(); ++i) {
            const Monitor& head = c.heads[i];
            auto uncovered = [&](int x, int y) {
                for (std::size_t later = i + 1; later < c.heads.size(); ++later)
                    if (Inside(c.heads[later], head.x + x, head.y + y))
                        return false;
                return true;
            };
            EXPECT_LE(FarthestFromReference(screen, c.width, picture, head, uncovered), 2) << "head " << i;
        }
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (std::none_of(c.heads.begin(), c.heads.end(), [&](const Monitor& m) { return Inside(m, x, y); })) {
                    ASSERT_EQ(screen[std::size_t(y) * c.width + x], 0u) << x << "," << y;
                }
    }
}

}  // namespace
