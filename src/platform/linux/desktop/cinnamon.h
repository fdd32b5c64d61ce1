// Cinnamon: org.cinnamon.desktop.background.
#pragma once

#include <string>

// True when Cinnamon's background schema is installed.
bool CinnamonDesktopAnswers();

// Sets picture-uri and, where the schema has it, picture-options.
bool SetCinnamonBackground(const std::string& hostPath);
