// A desktop session of the test's own: a temporary drive C:, an environment
// that names no desktop until a test says so, and the machinery to look at
// what a change did.
//
// GLib keeps its settings backend and schema list for the life of a
// process, so every change a test makes runs in a child process of its own
// (Isolated), started with the environment of that moment; the test process
// itself never touches GSettings.
#pragma once

#include <gtest/gtest.h>

#include "bmpwriter.h"
#include "identity.h"
#include "temporary_folder.h"
#include "waiting.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// What a child process did: its exit status (-1 when it did not end
// normally), the text its body returned, and what it wrote on standard
// error: the reports of failed changes apart from anything else.
struct ChildResult {
    int status = -1;
    std::string text;
    std::string errors;
    std::string reports;
};

// A picture of four coloured quarters (kQuarters, left to right and top to
// bottom), 16:9 as a headless screen is, as a 24-bit BMP file.
inline constexpr std::uint32_t kQuarters[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
std::string QuartersBmp();
bmpwriter::Image QuartersImage();

class SessionTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets an environment variable for the rest of the test (none for
    // std::nullopt); TearDown puts back what was there.
    void SetEnv(const char* name, std::optional<std::string> value);

    // A picture file in C:\OS2\BITMAP\ under `name`; its host path.
    std::string AddPicture(const std::string& name, const std::string& contents = QuartersBmp());

    // The file a desktop that decodes for itself is handed at the
    // `change`-th change (from 1) of a process, in a fresh state folder.
    fs::path HandedOff(int change = 1) const;

    // Makes `folder` XDG_STATE_HOME, for a name of its own or another user.
    void UseStateFolder(const fs::path& folder);

    // An executable shell script in the folder that is PATH.
    void AddProgram(const std::string& name, const std::string& body);

    // A stand-in that records each call's arguments (see Calls) and then
    // runs `then` (exit 0 when empty).
    void AddRecordingProgram(const std::string& name, const std::string& then = "");

    // Every call the recording stand-ins received, in order: the program's
    // name, then its arguments.
    std::vector<Strings> Calls() const;

    // Runs `body` in a child process, as `identity` when given; waits for it
    // with a generous deadline.
    ChildResult Isolated(const std::function<std::string()>& body,
                         std::optional<Identity> identity = std::nullopt) const;

    // The six Presentation Manager and Workplace Shell calls of one change,
    // for C:\OS2\BITMAP\<os2Name>, in a child process: "TRUE" or "FALSE",
    // whether the desktop took it, and "null" when no desktop was there.
    ChildResult Change(const std::string& os2Name, std::optional<Identity> identity = std::nullopt) const;

    // The stored values of `keys` of schema `schemaId`, read by a fresh
    // process through GIO; empty when the schema is not installed.
    Strings Settings(const char* schemaId, const Strings& keys) const;

    fs::path root;
    fs::path bitmaps;
    fs::path programs;
    fs::path runtime;  // XDG_RUNTIME_DIR
    fs::path state;    // XDG_STATE_HOME

private:
    TemporaryFolder folder_{"kelvane-sessions"};
    fs::path calls_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

// The six calls of one change, in the rotator's order; "TRUE", "FALSE", or
// "null" when no desktop was there.
std::string ChangeInThisProcess(const std::string& os2Name);

// A file URI turned back into its path by the rules of RFC 3986; none when
// it is not a well-formed file:/// URI made of URI characters alone.
std::optional<std::string> PathOfFileUri(const std::string& uri);

// The hostile and ordinary picture names each desktop must take as they
// are; the test name of the i-th is NameLabel(i).
const Strings& PictureNames();
std::string NameLabel(const testing::TestParamInfo<std::string>& info);
