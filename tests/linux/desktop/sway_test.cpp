// sway: the IPC bytes against a socket the test serves, and a real headless
// sway whose screen grim shows.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>

#include "session_env.h"
#include "sway_servers.h"

namespace {

// With the link between them these two make the whole command; LinkOf takes it apart and Command
// puts it together.
constexpr std::string_view kCommandStart = "output * bg \"";
constexpr std::string_view kCommandEnd = "\" fill";

// The link named in a background command, or "" when the command is not
// one.
std::string LinkOf(const std::string& message) {
    // The first 14 bytes are the IPC header; a message no longer than that carries no command.
    std::string command = message.size() > 14 ? message.substr(14) : "";
    if (!command.starts_with(kCommandStart) || !command.ends_with(kCommandEnd))
        return "";
    return command.substr(kCommandStart.size(), command.size() - kCommandStart.size() - kCommandEnd.size());
}

// Whether `link` is `name` in a folder that mkdtemp made in `parent` for
// us: kelvane- and six letters or digits.
bool IsOurLink(const std::string& link, const std::string& parent, const std::string& name) {
    std::string start = parent + "/kelvane-";
    std::string end = "/" + name;
    // The exact length comes first, because it pins the part between the two ends to six
    // characters, which the check below then looks at. With parent "/run" and name "background-1",
    // "/run/kelvane-Ab3xYz/background-1" passes.
    if (link.size() != start.size() + 6 + end.size() || !link.starts_with(start) || !link.ends_with(end))
        return false;
    return std::all_of(link.begin() + start.size(), link.end() - end.size(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string Command(const std::string& link) {
    return std::string(kCommandStart) + link + std::string(kCommandEnd);
}

class SwayIpcTest : public SessionTest {
protected:
    void SetUp() override {
        // The base has to go first, since it clears XDG_CURRENT_DESKTOP.
        SessionTest::SetUp();
        SetEnv("XDG_CURRENT_DESKTOP", "sway");
    }

    // The caller must hold on to the result for as long as sway should answer: destroying it kills
    // the serving process. Whether the socket could be opened at all is told by listening().
    std::unique_ptr<ServedSwaySocket> Serve(SwayReply reply) {
        auto served = std::make_unique<ServedSwaySocket>(root / "sway.sock", reply);
        SetEnv("SWAYSOCK", (root / "sway.sock").string());
        return served;
    }

    // The links our folders in `parent` hold.
    static Strings LinksUnder(const fs::path& parent, const std::string& folderPrefix) {
        // Folders are listed in no particular order, so compare the result directly only where at
        // most one link is expected, as the tests here do.
        Strings links;
        for (const auto& folder : fs::directory_iterator(parent))
            if (folder.path().filename().string().starts_with(folderPrefix))
                for (const auto& link : fs::directory_iterator(folder.path()))
                    links.push_back(link.path().string());
        return links;
    }
};

class SwayIpcNameTest : public SwayIpcTest, public testing::WithParamInterface<std::string> {};

// The command names a link with a plain name in a private folder of the
// runtime folder, and the link leads to exactly the picture.
TEST_P(SwayIpcNameTest, TheCommandNamesAPlainLinkToThePicture) {
    AddPicture(GetParam());
    // The file handed over has a plain name of its own, so the folder above it takes on the odd
    // one. The link's target then holds the difficult characters, while the command must not.
    UseStateFolder(root / GetParam());
    auto served = Serve(SwayReply::Success);
    ASSERT_TRUE(served->listening());

    EXPECT_EQ(Change(GetParam()).text, "TRUE");

    Strings messages = served->Messages();
    ASSERT_EQ(messages.size(), 1u);
    std::string link = LinkOf(messages[0]);
    // Rebuilding the message from the link found in it checks every byte, header included; a text
    // that is not a background command gives an empty link and fails here.
    EXPECT_EQ(messages[0], RunCommandMessage(Command(link)));
    EXPECT_TRUE(IsOurLink(link, runtime.string(), "background-1")) << link;
    // Nobody but the owner may enter the folder and so reach or replace the link.
    EXPECT_EQ(fs::status(fs::path(link).parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::read_symlink(link), HandedOff());
}

INSTANTIATE_TEST_SUITE_P(Names, SwayIpcNameTest, testing::ValuesIn(PictureNames()), NameLabel);

TEST_F(SwayIpcTest, OnlyTheLinkInUseIsKept) {
    AddPicture("ONE.BMP");
    AddPicture("TWO.BMP");
    auto served = Serve(SwayReply::Success);

    // Both changes share one child because a process numbers its changes from 1; two calls of
    // Change would each be a first change and hand over background-1.bmp.
    ChildResult run = Isolated([] {
        std::string results = ChangeInThisProcess("ONE.BMP");
        return results + ChangeInThisProcess("TWO.BMP");
    });

    EXPECT_EQ(run.text, "TRUETRUE");
    Strings messages = served->Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The first change's link and its folder entry must be gone by now, leaving the second
    // message's link alone.
    EXPECT_EQ(LinksUnder(runtime, "kelvane-"), (Strings{LinkOf(messages[1])}));
    EXPECT_EQ(fs::read_symlink(LinkOf(messages[1])), HandedOff(2));
}

struct ReplyCase {
    const char* label;
    SwayReply reply;
};

class SwayReplyTest : public SwayIpcTest, public testing::WithParamInterface<ReplyCase> {};

// WrongMagic carries the success text, so the reply's header has to be checked as well as its
// payload. With Silence the connection stays open, so the change has to give up waiting by itself.
TEST_P(SwayReplyTest, AnythingButSuccessFailsTheChangeAndLeavesNoLink) {
    AddPicture("SKY.BMP");
    auto served = Serve(GetParam().reply);

    EXPECT_EQ(Change("SKY.BMP").text, "FALSE");
    // Exactly one message: a failed command is not sent again.
    EXPECT_EQ(served->Messages().size(), 1u);
    EXPECT_EQ(LinksUnder(runtime, "kelvane-"), Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SwayReplyTest,
    testing::Values(ReplyCase{"Failure", SwayReply::Failure}, ReplyCase{"HangUp", SwayReply::HangUp},
                    ReplyCase{"WrongMagic", SwayReply::WrongMagic}, ReplyCase{"Silence", SwayReply::Silence}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.label; });

TEST_F(SwayIpcTest, ASocketNoOneServesIsNoDesktop) {
    AddPicture("SKY.BMP");
    fs::path stale = root / "stale.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // One byte less than the field, which was zeroed above, so the path always ends in a NUL.
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket was bound but never listened on, and closing it leaves its file behind: the path
    // exists, yet connecting is refused.
    close(fd);

    // A socket file without a server, a path that does not exist, and a name of 200 characters,
    // more than a Unix socket address can hold.
    for (const std::string& socket : {stale.string(), (root / "missing.sock").string(), std::string(200, 'x')}) {
        SetEnv("SWAYSOCK", socket);
        EXPECT_EQ(Change("SKY.BMP").text, "null") << socket;
    }
}

// A runtime folder whose name sway would expand is not used.
TEST_F(SwayIpcTest, ARuntimeFolderSwayWouldExpandIsPassedOver) {
    AddPicture("SKY.BMP");
    fs::path odd = root / "run $(touch pwned)";
    fs::create_directory(odd);
    SetEnv("XDG_RUNTIME_DIR", odd.string());
    auto served = Serve(SwayReply::Success);

    EXPECT_EQ(Change("SKY.BMP").text, "TRUE");

    Strings messages = served->Messages();
    ASSERT_EQ(messages.size(), 1u);
    fs::path link = LinkOf(messages[0]);
    // With the runtime folder passed over, the link's private folder is made in /tmp instead.
    EXPECT_TRUE(IsOurLink(link, "/tmp", "background-1")) << link;
    EXPECT_EQ(fs::read_symlink(link), HandedOff());
    // This folder lies outside the test's own root, so it has to be removed by hand.
    fs::remove_all(link.parent_path());
}

class RealSwayTest : public SessionTest, public testing::WithParamInterface<std::string> {};

TEST_P(RealSwayTest, ThePictureFillsTheScreen) {
    // Started before anything else is set up, because its socket, runtime folder and identity are
    // what the steps below use.
    HeadlessCompositor sway(Compositor::Sway, root / "sway-runtime", "");
    ASSERT_FALSE(sway.swaySocket().empty()) << sway.log();
    AddPicture(GetParam(), QuartersBmp());
    SetEnv("SWAYSOCK", sway.swaySocket());
    SetEnv("XDG_RUNTIME_DIR", sway.runtime().string());
    // The change runs under sway's identity, so the state folder goes inside the folder that
    // belongs to that session.
    UseStateFolder(sway.runtime() / "state");
    SetEnv("XDG_CURRENT_DESKTOP", "sway");

    ChildResult change = Change(GetParam(), sway.identity());

    EXPECT_EQ(change.text, "TRUE") << change.errors;
    // swaybg draws on its own time.
    std::optional<Screen> shot = sway.ShootUntil(ShowsQuarters);
    ASSERT_TRUE(shot) << sway.log();
    EXPECT_TRUE(ShowsQuarters(*shot)) << sway.log();
    // Some of the names contain the command "touch pwned"; this file would show that one had been
    // run in the runtime folder.
    EXPECT_FALSE(fs::exists(sway.runtime() / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(Names, RealSwayTest, testing::ValuesIn(PictureNames()), NameLabel);

}  // namespace
