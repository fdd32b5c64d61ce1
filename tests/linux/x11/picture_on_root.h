// A picture already decoded, shown on the X11 root as a file's rows would be.
#pragma once

#include "decoded_picture.h"

// False for a picture without every pixel, with the background untouched.
bool ShowPictureOnX11Root(const Picture& picture);
