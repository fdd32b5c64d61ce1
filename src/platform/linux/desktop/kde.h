// KDE Plasma, through plasma-apply-wallpaperimage.
#pragma once

#include <string>

// True when plasma-apply-wallpaperimage is installed.
bool KdeDesktopAnswers();

// Has Plasma show the picture on every desktop of its shell.
bool SetKdeBackground(const std::string& hostPath);
