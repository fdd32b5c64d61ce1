/*
 * Looks for one helper program on PATH, and runs it with the picture's path.
 */
#include "kde.h"

#include "helper_process.h"

namespace {

constexpr const char* kProgram = "plasma-apply-wallpaperimage";

}  // namespace

bool KdeDesktopAnswers() {
    return HelperIsInstalled(kProgram);
}

bool SetKdeBackground(const std::string& hostPath) {
    return RunHelper({kProgram, hostPath});
}
