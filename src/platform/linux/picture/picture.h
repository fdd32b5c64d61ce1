// Picture files decoded into pixels, away from the process that asked.
#pragma once

#include <string>

#include "bmp/pixel_rows.h"

// The picture file at `hostPath` open for reading, when it is a regular file
// (a link to one is followed); -1 for anything else, which is never opened:
// a FIFO or a device is not read by accident. The one place a picture is
// opened: what shows it reads the descriptor.
int OpenPictureFile(const char* hostPath);

// Whether the open file `fd` is a regular file that is not empty, as every
// picture is.
bool IsPictureFile(int fd);

// Decodes the picture file open as `fd` in a short-lived child process with
// limits on memory and time, so a hostile file costs one failed decode and
// nothing more, and hands the rows to `sink` there, in the child: what comes
// back is what the sink writes to memory it shares with this process (a
// shared mapping made before the call). Of a file holding several bitmaps (a
// bitmap array) it takes the one that best fits a screen of `screenWidth` x
// `screenHeight`. False when the file is not a picture we can show, or the
// sink gives up or dies.
bool DecodePictureFileInto(int fd, int screenWidth, int screenHeight, const RowsSink& sink);

// Why the last OpenPictureFile, IsPictureFile or DecodePictureFileInto of
// this thread failed, in a few words; empty after one that did not, and
// when the picture was decoded but the sink gave up.
const std::string& PictureTrouble();
