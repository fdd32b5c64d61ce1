// LXQt, whose desktop is drawn by pcmanfm-qt.
#pragma once

#include <string>

// True when pcmanfm-qt is installed.
bool LxqtDesktopAnswers();

// Has pcmanfm-qt show the picture, zoomed.
bool SetLxqtBackground(const std::string& hostPath);
