// What every desktop back end offers the desktop object: whether it is there
// to set, and showing a picture file (an absolute host path to a regular
// file) as the background.
#pragma once

#include <string>

struct HostDesktop {
    bool (*answers)();
    bool (*show)(const std::string& hostPath);
};
