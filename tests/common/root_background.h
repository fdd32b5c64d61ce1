// What the X desktop conventions leave on the root window, asked of the
// server directly. Xlib stays out of this header (see xvfb.h).
#pragma once

#include "xvfb.h"

// True when the root window names a background pixmap (_XROOTPMAP_ID), as
// a setter of the X desktop conventions leaves it.
bool RootHasBackground(const Xvfb& server);
