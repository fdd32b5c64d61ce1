// Kelvane's own background on a compositor: the screen a picture fills, as
// Kelvane's reader and fill make it, and the holders that show it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compositor.h"

// The picture file as Kelvane's reader decodes it, filled over a screen of
// `width` x `height` as Kelvane's fill draws it.
Screen FilledScreen(const std::string& hostPath, int width, int height);

// The background holders running in the session whose runtime folder is
// `runtime`.
std::vector<pid_t> Holders(const std::filesystem::path& runtime);
