// What every desktop back end offers the desktop object: whether it is there
// to set, and showing a picture file as the background.
#pragma once

#include <string>

// The picture a change shows, opened and checked once for the change: a
// desktop that decodes it reads `fd`; one that gives another program its
// name gives `hostPath`, absolute.
struct PictureFile {
    std::string hostPath;
    int fd;
};

struct HostDesktop {
    bool (*answers)();
    bool (*show)(const PictureFile& picture);
};
