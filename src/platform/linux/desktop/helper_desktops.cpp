#include "helper_desktops.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "desktop/handoff/handoff.h"
#include "helper_process.h"

namespace {

// Stands for the picture's path among a program's arguments.
constexpr const char* kPicture = nullptr;

enum class HelperDesktop { Kde, Lxqt };

struct SetterProgram {
    const char* program;
    std::vector<const char*> arguments;
};

// In the order of HelperDesktop.
const SetterProgram kDesktops[] = {
    {"plasma-apply-wallpaperimage", {kPicture}},
    {"pcmanfm-qt", {"--set-wallpaper", kPicture, "--wallpaper-mode=zoom"}},
};
static_assert(std::size(kDesktops) == static_cast<std::size_t>(HelperDesktop::Lxqt) + 1);

const SetterProgram& ProgramOf(HelperDesktop desktop) {
    return kDesktops[static_cast<std::size_t>(desktop)];
}

template <HelperDesktop kDesktop>
bool Answers() {
    return HelperIsInstalled(ProgramOf(kDesktop).program);
}

template <HelperDesktop kDesktop>
bool Show(const std::string& hostPath) {
    const SetterProgram& setter = ProgramOf(kDesktop);
    std::vector<std::string> argv = {setter.program};
    for (const char* argument : setter.arguments)
        argv.push_back(argument == kPicture ? hostPath : argument);
    return RunHelper(std::move(argv));
}

}  // namespace

const HostDesktop kKdeDesktop = {Answers<HelperDesktop::Kde>, HandedOff<Show<HelperDesktop::Kde>>};
// pcmanfm-qt before 1.4 ignores the mode it is given and uses its profile's
// (stretch by default): a picture the size of the screen shows the same in
// every mode.
const HostDesktop kLxqtDesktop = {Answers<HelperDesktop::Lxqt>,
                                  HandedOff<Show<HelperDesktop::Lxqt>, HandOffSize::Screen>};
