// GNOME, Cinnamon and MATE through the real GSettings: the keyfile backend
// in a temporary folder, with the schemas that Debian's packages install,
// and with schemas of the test's own where a machine's may differ.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "session_env.h"
#include "unix_socket.h"

namespace {

// A Uri value is escaped and starts with file:, a Path value is the bare path, and Zoom stands for
// the word "zoom" and names no picture.
enum class Stored { Uri, Path, Zoom };

struct ExpectedKey {
    const char* name;
    Stored stored;
};

// The label goes into test names, while sessionName is the value for XDG_CURRENT_DESKTOP.
struct GSettingsDesktop {
    const char* label;
    const char* sessionName;
    const char* schemaId;
    std::vector<ExpectedKey> keys;
};

const GSettingsDesktop kGnome = {
    "Gnome",
    "ubuntu:GNOME",
    "org.gnome.desktop.background",
    {{"picture-uri", Stored::Uri}, {"picture-uri-dark", Stored::Uri}, {"picture-options", Stored::Zoom}}};
const GSettingsDesktop kCinnamon = {"Cinnamon",
                                    "X-Cinnamon",
                                    "org.cinnamon.desktop.background",
                                    {{"picture-uri", Stored::Uri}, {"picture-options", Stored::Zoom}}};
const GSettingsDesktop kMate = {
    "Mate", "MATE", "org.mate.background", {{"picture-filename", Stored::Path}, {"picture-options", Stored::Zoom}}};

Strings KeyNames(const GSettingsDesktop& desktop) {
    Strings names;
    for (const ExpectedKey& key : desktop.keys)
        names.push_back(key.name);
    return names;
}

class GSettingsTest : public SessionTest {
protected:
    // What each key holds, turned back into the picture's path where it
    // names the picture, so that any correct escaping passes.
    Strings StoredAsPaths(const GSettingsDesktop& desktop) {
        // A count that does not match means that the schema could not be read. The single marker
        // returned then can never equal the expected list, which has at least two entries.
        Strings values = Settings(desktop.schemaId, KeyNames(desktop));
        if (values.size() != desktop.keys.size())
            return {"<schema missing>"};
        for (std::size_t i = 0; i < values.size(); ++i)
            if (desktop.keys[i].stored == Stored::Uri)
                values[i] = PathOfFileUri(values[i]).value_or("<bad URI: " + values[i] + ">");
        return values;
    }

    static Strings ExpectedPaths(const GSettingsDesktop& desktop, const std::string& hostPath) {
        Strings values;
        for (const ExpectedKey& key : desktop.keys)
            values.push_back(key.stored == Stored::Zoom ? "zoom" : hostPath);
        return values;
    }

    // A schema folder of the test's own, compiled from `xml`, and no other
    // schema anywhere.
    void UseOnlySchema(const std::string& xml) {
        // GSettings reads the compiled form and not the XML, hence the compiler's run. The
        // variables are set only after it succeeds, and XDG_DATA_DIRS has to be changed too, or
        // the machine's own schemas would still be found.
        fs::path folder = root / "schemas";
        fs::create_directories(folder);
        std::ofstream(folder / "test.gschema.xml") << xml;
        std::string compile = "/usr/bin/glib-compile-schemas '" + folder.string() + "'";
        ASSERT_EQ(std::system(compile.c_str()), 0);
        SetEnv("GSETTINGS_SCHEMA_DIR", folder.string());
        SetEnv("XDG_DATA_DIRS", (root / "nowhere").string());
    }
};

// The pointer refers to one of the constants above, which live as long as the program.
struct DesktopAndName {
    const GSettingsDesktop* desktop;
    std::string name;
};

class GSettingsNameTest : public GSettingsTest, public testing::WithParamInterface<DesktopAndName> {};

TEST_P(GSettingsNameTest, TheStoredValuesNameExactlyThePicture) {
    const GSettingsDesktop& desktop = *GetParam().desktop;
    AddPicture(GetParam().name);
    // The picture handed to the desktop has a fixed file name, so the difficult characters are put
    // into the folder above it as well. Otherwise the stored value would not contain them.
    UseStateFolder(root / GetParam().name);
    SetEnv("XDG_CURRENT_DESKTOP", desktop.sessionName);

    ChildResult change = Change(GetParam().name);

    EXPECT_EQ(change.text, "TRUE");
    EXPECT_EQ(change.errors, "");
    // HandedOff is the path of the file given to the desktop, not that of the picture on the OS/2
    // drive.
    EXPECT_EQ(StoredAsPaths(desktop), ExpectedPaths(desktop, HandedOff()));
}

// The names run fastest: all of them for the first desktop, then all for the next. The test names
// below rely on this order.
std::vector<DesktopAndName> AllDesktopsAndNames() {
    std::vector<DesktopAndName> cases;
    for (const GSettingsDesktop* desktop : {&kGnome, &kCinnamon, &kMate})
        for (const std::string& name : PictureNames())
            cases.push_back({desktop, name});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Debian, GSettingsNameTest, testing::ValuesIn(AllDesktopsAndNames()),
                         [](const testing::TestParamInfo<DesktopAndName>& info) {
                             // Picture names hold characters that a test name cannot, so their
                             // position is used instead. With n names, index n + 2 is the third
                             // name of the second desktop and gives CinnamonName2.
                             return std::string(info.param.desktop->label) + "Name" +
                                    std::to_string(info.index % PictureNames().size());
                         });

TEST_F(GSettingsTest, AUriCarriesEveryByteAndAPathThatIsNotUtf8IsRefused) {
    // The byte 0xFF never occurs in UTF-8, and 0x01 is a control character, so a URI has to escape
    // both.
    AddPicture("\xff\x01.bmp");
    UseStateFolder(root / "\xff\x01");
    // This is read before any change, so that the comparison at the end shows that the refused one
    // stored nothing.
    Strings mateBefore = Settings(kMate.schemaId, KeyNames(kMate));

    SetEnv("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_EQ(Change("\xff\x01.bmp").text, "TRUE");
    Strings gnome = Settings(kGnome.schemaId, {"picture-uri"});
    ASSERT_EQ(gnome.size(), 1u);
    EXPECT_TRUE(gnome[0].ends_with("/%FF%01/kelvane/background-1.bmp")) << gnome[0];
    EXPECT_EQ(PathOfFileUri(gnome[0]), HandedOff().string());

    // MATE keeps a path as UTF-8 text, which this name is not.
    SetEnv("XDG_CURRENT_DESKTOP", "MATE");
    // FALSE and not null: the desktop was found, and it was the picture's path that it refused.
    EXPECT_EQ(Change("\xff\x01.bmp").text, "FALSE");
    EXPECT_EQ(Settings(kMate.schemaId, KeyNames(kMate)), mateBefore);
}

// The schema of a GNOME from before the dark style, in the layout of the
// real one.
constexpr const char* kGnomeWithoutDark = R"(<schemalist>
  <enum id="test.Style"><value nick="none" value="0"/><value nick="zoom" value="5"/></enum>
  <schema id="org.gnome.desktop.background" path="/org/gnome/desktop/background/">
    <key name="picture-options" enum="test.Style"><default>'none'</default></key>
    <key name="picture-uri" type="s"><default>''</default></key>
  </schema>
</schemalist>)";

TEST_F(GSettingsTest, AKeyTheInstalledSchemaLacksIsPassedOver) {
    UseOnlySchema(kGnomeWithoutDark);
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "GNOME");

    ChildResult change = Change("SKY.BMP");

    EXPECT_EQ(change.text, "TRUE");
    EXPECT_EQ(change.errors, "");
    // The reader is asked for the missing key as well and reports it with a marker, which keeps
    // the other values in their places.
    Strings stored = Settings(kGnome.schemaId, {"picture-uri", "picture-uri-dark", "picture-options"});
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(PathOfFileUri(stored[0]), HandedOff().string());
    EXPECT_EQ(stored[1], "<no such key>");
    EXPECT_EQ(stored[2], "zoom");
}

// The enumeration has no "zoom", so the default "fill" must stay while the picture is still stored
// and the change succeeds. An option that cannot be set is no reason to fail.
TEST_F(GSettingsTest, AnOptionTheSchemaCannotTakeIsLeftAsItIs) {
    UseOnlySchema(R"(<schemalist>
  <enum id="test.Style"><value nick="none" value="0"/><value nick="fill" value="1"/></enum>
  <schema id="org.mate.background" path="/org/mate/desktop/background/">
    <key name="picture-options" enum="test.Style"><default>'fill'</default></key>
    <key name="picture-filename" type="s"><default>''</default></key>
  </schema>
</schemalist>)");
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "MATE");

    EXPECT_EQ(Change("SKY.BMP").text, "TRUE");
    EXPECT_EQ(Settings(kMate.schemaId, {"picture-filename", "picture-options"}),
              (Strings{HandedOff().string(), "fill"}));
}

struct UnusableSchema {
    const char* label;
    const char* xml;
};

class UnusableSchemaTest : public GSettingsTest, public testing::WithParamInterface<UnusableSchema> {};

// GSettings would end the process on each of these; the desktop is not
// found instead, nothing is printed, and nothing is stored.
TEST_P(UnusableSchemaTest, TheDesktopIsNotFound) {
    UseOnlySchema(GetParam().xml);
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "GNOME");

    ChildResult change = Change("SKY.BMP");

    // A status of 0 shows that GLib did not abort the process, which it does for a missing schema.
    EXPECT_EQ(change.status, 0);
    EXPECT_EQ(change.text, "null");
    EXPECT_EQ(change.errors, "");
    // The keyfile backend creates this file on its first write, so its absence means that nothing
    // was stored.
    EXPECT_FALSE(fs::exists(root / "config" / "glib-2.0" / "settings" / "keyfile"));
}

INSTANTIATE_TEST_SUITE_P(Schemas, UnusableSchemaTest,
                         testing::Values(UnusableSchema{"NoSchemaAtAll", R"(<schemalist>
  <schema id="org.example.other" path="/org/example/other/"><key name="a" type="s"><default>''</default></key></schema>
</schemalist>)"},
                                         UnusableSchema{"NoPictureKey", R"(<schemalist>
  <schema id="org.gnome.desktop.background" path="/org/gnome/desktop/background/">
    <key name="picture-options" type="s"><default>''</default></key>
  </schema>
</schemalist>)"},
                                         UnusableSchema{"PictureKeyNotText", R"(<schemalist>
  <schema id="org.gnome.desktop.background" path="/org/gnome/desktop/background/">
    <key name="picture-uri" type="as"><default>[]</default></key>
  </schema>
</schemalist>)"},
                                         UnusableSchema{"NoPathOfItsOwn", R"(<schemalist>
  <schema id="org.gnome.desktop.background">
    <key name="picture-uri" type="s"><default>''</default></key>
  </schema>
</schemalist>)"}),
                         [](const testing::TestParamInfo<UnusableSchema>& info) { return info.param.label; });

// The threads of the process other than the calling one, by number, that
// would take one of the console's signals.
std::string ThreadsTakingConsoleSignals(int* otherThreads) {
    // Signal dispositions are shared by the whole process, but each thread has its own mask, so
    // every thread has to be looked at separately.
    constexpr int kConsoleSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGIO};
    std::string taking;
    *otherThreads = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // The first thread's number equals the process number. This must therefore be called from
        // that thread for it to be the one left out.
        if (task.path().filename() == std::to_string(getpid()))
            continue;
        ++*otherThreads;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line) && !line.starts_with("SigBlk:")) {
        }
        // The seven characters of "SigBlk:" are cut off and the rest is read as hexadecimal.
        // Signal n is bit n - 1: SIGINT is 2, so its bit is 0x2. A mask of only 0x2 would still
        // list the thread, because SIGTERM and the others are open.
        unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        if (std::any_of(std::begin(kConsoleSignals), std::end(kConsoleSignals),
                        [&](int number) { return (blocked & (1ull << (number - 1))) == 0; }))
            taking += task.path().filename().string() + " ";
    }
    return taking;
}

TEST_F(GSettingsTest, TheThreadsGLibStartsTakeNoSignalOfTheConsoles) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "GNOME");
    // The dconf backend is chosen to make GLib start threads; the bus address leads nowhere, since
    // the outcome of the change does not matter here.
    SetEnv("GSETTINGS_BACKEND", "dconf");
    SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());

    ChildResult run = Isolated([] {
        ChangeInThisProcess("SKY.BMP");
        int otherThreads = 0;
        std::string taking = ThreadsTakingConsoleSignals(&otherThreads);
        return std::to_string(otherThreads > 0) + ":" + taking;
    });

    // The 1 says that there were other threads and the empty rest that none of them takes a
    // signal. Without the count, a run that started no thread would pass for nothing.
    EXPECT_EQ(run.text, "1:");
}

// The name is the value for GSETTINGS_BACKEND.
struct Backend {
    const char* label;
    const char* name;
    bool busListens;  // a socket that never answers, else none at all
};

class KeeplessBackendTest : public GSettingsTest, public testing::WithParamInterface<Backend> {};

// Without a session bus dconf takes a change, warns and stores nothing; a
// bus that takes the connection and never answers would block dconf for
// good; the memory backend (GLib's choice where dconf's is not installed)
// keeps nothing past the process. In each the desktop is not found, twice
// in one process, and the console stays clean.
TEST_P(KeeplessBackendTest, TheDesktopIsNotFound) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "GNOME");
    SetEnv("GSETTINGS_BACKEND", GetParam().name);
    fs::path bus = root / "bus";
    // A socket that takes connections and never answers.
    int listener = GetParam().busListens ? ListenAt(bus) : -1;
    ASSERT_EQ(listener < 0, !GetParam().busListens);
    SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());

    ChildResult run = Isolated([] { return ChangeInThisProcess("SKY.BMP") + " " + ChangeInThisProcess("SKY.BMP"); });
    if (listener >= 0)
        close(listener);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, "null null");
    EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Backends, KeeplessBackendTest,
                         testing::Values(Backend{"DconfWithoutBus", "dconf", false},
                                         Backend{"DconfWithSilentBus", "dconf", true},
                                         Backend{"Memory", "memory", false}),
                         [](const testing::TestParamInfo<Backend>& info) { return info.param.label; });

// A session bus of the test's own that answers but starts no service, as
// on a machine without dconf's: dconf takes the change and stores nothing.
// That is a failed change, and the console stays clean.
class PrivateBus {
public:
    explicit PrivateBus(const fs::path& folder) : socket_(folder / "bus") {
        fs::path config = folder / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket_.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null < 0 || dup2(null, STDERR_FILENO) < 0)
                _exit(126);
            execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile",
                  ("--config-file=" + config.string()).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ > 0)
            WaitFor([&] { return fs::exists(socket_); });
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            WaitForExit(pid_);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool listening() const { return fs::exists(socket_); }
    std::string address() const { return "unix:path=" + socket_.string(); }

private:
    fs::path socket_;
    pid_t pid_ = -1;
};

TEST_F(GSettingsTest, AChangeTheBackendDoesNotKeepFails) {
    AddPicture("SKY.BMP");
    SetEnv("XDG_CURRENT_DESKTOP", "GNOME");
    SetEnv("GSETTINGS_BACKEND", "dconf");
    // The bus is local to the test, so it is ended before the fixture removes the folder that
    // holds its socket.
    PrivateBus bus(root);
    ASSERT_TRUE(bus.listening());
    SetEnv("DBUS_SESSION_BUS_ADDRESS", bus.address());

    ChildResult change = Change("SKY.BMP");

    // Here the bus answers, so the desktop is found, unlike in the tests without a working bus;
    // the change fails only because the value was not kept.
    EXPECT_EQ(change.text, "FALSE");
    EXPECT_EQ(change.errors, "");
}

}  // namespace
