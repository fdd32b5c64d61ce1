/*
 * Looks for one program on PATH, and runs it with the picture's path and mode.
 */
#include "lxqt.h"

#include "helper_process.h"

namespace {

constexpr const char* kProgram = "pcmanfm-qt";

}  // namespace

bool LxqtDesktopAnswers() {
    return HelperIsInstalled(kProgram);
}

bool SetLxqtBackground(const std::string& hostPath) {
    return RunHelper({kProgram, "--set-wallpaper", hostPath, "--wallpaper-mode=zoom"});
}
