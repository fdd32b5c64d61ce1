// The desktop sessions that set their backgrounds through interfaces of
// their own, and which of them the environment names.
#pragma once

#include <vector>

enum class SessionDesktop { Gnome, Cinnamon, Mate, Xfce, Kde, Lxqt, Sway };

// The session desktops the environment names, in the order to try them,
// each once: the entries of XDG_CURRENT_DESKTOP (a colon-separated list),
// then DESKTOP_SESSION, then sway where SWAYSOCK is set. Names are matched
// without regard to case; unknown ones are passed over.
std::vector<SessionDesktop> NamedSessionDesktops();
