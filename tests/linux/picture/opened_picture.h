// A picture file opened as a change opens it, for the tests that show it
// by its descriptor; closed when it goes.
#pragma once

#include <string>

#include "base/unique_fd.h"
#include "desktop/host_desktop.h"
#include "picture/picture.h"

struct OpenedPicture : PictureFile {
    explicit OpenedPicture(const std::string& path) : PictureFile{path, OpenPictureFile(path.c_str())} {}
    ~OpenedPicture() { UniqueFd closing(fd); }
    OpenedPicture(const OpenedPicture&) = delete;
    OpenedPicture& operator=(const OpenedPicture&) = delete;
};
