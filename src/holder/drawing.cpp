#include "holder/drawing.h"

#include <algorithm>

#include "fill/fill.h"
#include "picture/picture.h"
#include "picture/plain_picture.h"

namespace holder {

namespace {

fill::Rect Whole(const ShmBuffer& buffer) {
    return {0, 0, buffer.width(), buffer.height()};
}

}  // namespace

// A picture whose rows lie in its file as they are shown is read and drawn
// here, with no process to start; any other is decoded once, in the
// decoding child, which draws it into every buffer, taking the file's
// bitmap that best fits the largest of them.
bool DrawPicture(int picture, const std::vector<ShmBuffer*>& buffers) {
    PlainPicture plain;
    if (plain.Open(picture))
        return std::all_of(buffers.begin(), buffers.end(), [&plain](ShmBuffer* buffer) {
            return fill::Draw(plain, Whole(*buffer), buffer->pixels(), buffer->width());
        });
    int width = 0, height = 0;
    for (ShmBuffer* buffer : buffers) {
        width = std::max(width, buffer->width());
        height = std::max(height, buffer->height());
    }
    return DecodePictureFileInto(picture, width, height, [&buffers](const PixelRows& rows) {
        return std::all_of(buffers.begin(), buffers.end(), [&rows](ShmBuffer* buffer) {
            return fill::Draw(rows, Whole(*buffer), buffer->pixels(), buffer->width());
        });
    });
}

}  // namespace holder
