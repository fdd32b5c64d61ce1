// The desktop on an X server's root window. The picture goes into a pixmap
// of the one connection kept from change to change, retained when it
// closes, so the background outlives us (see x11/kept_root.h). It is drawn
// into memory shared with the server, which the server copies into a pixmap
// of the picture's own (see x11/painting.h): a picture whose rows lie in its
// file as they are shown is read and drawn here, by our own code alone, with
// no process to start; any other is drawn where it is decoded, in the
// short-lived decoding child.
//
// The server is spoken to through XCB (see x11/connection.h). Xlib ends the process
// when the server goes away inside XOpenDisplay, before an exit handler can
// be set, and its extension libraries read replies that never came and
// free twice on closing such a display.
#include "desktop/x11/root.h"

#include "change_report.h"
#include "desktop/x11/kept_root.h"
#include "desktop/x11/monitors.h"
#include "desktop/x11/painting.h"
#include "picture/picture.h"
#include "picture/plain_picture.h"

#include <string>

using namespace x11;

namespace {

bool Answers() {
    return KeptX11Root().Answers();
}

// The background is left as it was when the file cannot be shown.
bool Show(const PictureFile& picture) {
    PlainPicture plain;
    if (plain.Open(picture.fd))
        return KeptX11Root().Show([&plain](Painting& painting) { return painting.Draw(plain); });
    return KeptX11Root().Show([&picture](Painting& painting) {
        Rect screen = LargestMonitor(painting.layout());
        RowsSink draw = [&painting](const PixelRows& rows) { return painting.Draw(rows); };
        if (DecodePictureFileInto(picture.fd, screen.width, screen.height, draw))
            return true;
        if (!PictureTrouble().empty())
            NoteChangeFailure("the picture \"" + picture.hostPath + "\" cannot be read: " + PictureTrouble());
        return false;
    });
}

}  // namespace

const HostDesktop kX11RootDesktop = {Answers, Show};
