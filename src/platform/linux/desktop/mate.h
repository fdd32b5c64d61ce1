// MATE: org.mate.background, which names the picture by its path.
#pragma once

#include <string>

// True when MATE's background schema is installed.
bool MateDesktopAnswers();

// Sets picture-filename and, where the schema has it, picture-options. A
// path that is not UTF-8 cannot be stored there, and fails.
bool SetMateBackground(const std::string& hostPath);
