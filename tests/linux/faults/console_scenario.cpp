#include "scenarios.h"

#include "os2api.h"
#include "process_end.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace scenarios {

namespace {

struct Terminal {
    int master = -1;
    int slave = -1;
    termios initial{};
};

// A pseudo-terminal that becomes the run's controlling terminal, with this
// run in front.
Terminal OpenTerminal() {
    Terminal terminal;
    winsize size{24, 80, 0, 0};
    setsid();
    if (openpty(&terminal.master, &terminal.slave, nullptr, nullptr, &size) != 0)
        return terminal;
    ioctl(terminal.slave, TIOCSCTTY, 0);
    tcgetattr(terminal.slave, &terminal.initial);
    fcntl(terminal.master, F_SETFL, O_NONBLOCK);
    return terminal;
}

// What the run wrote to the terminal since the last look. A read of the
// master takes what the slave's writes left, so no wait is needed.
std::string Screen(const Terminal& terminal) {
    std::string shown;
    char bytes[4096];
    for (ssize_t got; (got = read(terminal.master, bytes, sizeof bytes)) > 0;)
        shown.append(bytes, std::size_t(got));
    return shown;
}

bool WaitsForEnter(const Terminal& terminal) {
    termios now{};
    return tcgetattr(terminal.slave, &now) != 0 || (now.c_lflag & ICANON) != 0;
}

// Types `keys` and waits until the terminal holds them for reading, so that
// every run reads them at the same point; a terminal still waiting for
// Enter (the run never took it) holds nothing for reading however long.
void Type(const Terminal& terminal, const std::string& keys) {
    if (write(terminal.master, keys.data(), keys.size()) != ssize_t(keys.size()) || WaitsForEnter(terminal))
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int waiting = 0;
    while (ioctl(terminal.slave, FIONREAD, &waiting) == 0 && waiting < int(keys.size()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string KeyText(const KBDKEYINFO& key) {
    if ((key.fbStatus & KBDTRF_FINAL_CHAR_IN) == 0)
        return "none";
    return std::to_string(key.chChar) + "/" + std::to_string(key.chScan);
}

// `count` keys, as a caller gets them that tries again after an error: a
// failed read may delay a key, never lose or invent one.
void ReadKeys(const char* step, int count) {
    std::string keys;
    int got = 0;
    for (int attempt = 0; attempt < count + 2 && got < count; ++attempt) {
        KBDKEYINFO key{};
        if (KbdCharIn(&key, IO_WAIT, 0) == NO_ERROR) {
            keys += (got++ == 0 ? "" : " ") + KeyText(key);
        }
    }
    hostsweep::Step(step, got == count, keys);
}

bool Echoes(const Terminal& terminal) {
    termios now{};
    tcgetattr(terminal.slave, &now);
    return (now.c_lflag & ECHO) != 0;
}

bool AsFound(const Terminal& terminal) {
    termios now{};
    tcgetattr(terminal.slave, &now);
    const termios& was = terminal.initial;
    return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_lflag == was.c_lflag &&
           std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) == 0;
}

void Body(const std::string&) {
    Terminal terminal = OpenTerminal();
    VIOMODEINFO mode{};
    mode.cb = sizeof mode;
    APIRET rc = VioGetMode(&mode, 0);
    hostsweep::Step("mode", rc == NO_ERROR, std::to_string(mode.col) + "x" + std::to_string(mode.row));
    const BYTE cell[2] = {'X', 0x1F};
    rc = VioWrtNCell(cell, 5, 1, 2, 0);
    hostsweep::Step("cells", rc == NO_ERROR, Screen(terminal));
    rc = VioSetCurPos(3, 4, 0);
    hostsweep::Step("cursor", rc == NO_ERROR, Screen(terminal));
    KBDKEYINFO key{};
    rc = KbdPeek(&key, 0);
    hostsweep::Step("peek", rc == NO_ERROR, KeyText(key));
    Type(terminal, "a\x1b[A");
    ReadKeys("keys", 2);
    // A lone ESC is Esc only once no more of a sequence can follow.
    Type(terminal, "\x1b");
    ReadKeys("escape", 1);
    KBDINFO status{};
    status.cb = sizeof status;
    status.fsMask = KEYBOARD_ECHO_ON;
    rc = KbdSetStatus(&status, 0);
    hostsweep::Step("echo", rc == NO_ERROR, Echoes(terminal) ? "echoes" : "silent");
    TidyBeforeEnd();
    hostsweep::Step("end", AsFound(terminal), "");
}

}  // namespace

// A terminal hands a read all the input it holds. The terminal is opened
// once: without it the run goes on as a run without a terminal does.
const hostsweep::Scenario kConsole = {"Console", Body, {"read"}, {"open"}};

}  // namespace scenarios
