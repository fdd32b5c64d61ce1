/*
 * Turns the session's environment variables into a list of desktops to try, without asking whether
 * one is running. Each name is looked up in a fixed table that maps many spellings to one desktop,
 * and a hit is appended unless that desktop is already listed. The order of the lookups is
 * therefore the order of preference, and the list is empty when nothing matches.
 */
#include "sessions.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "base/environment.h"
#include "base/separated_parts.h"

namespace {

struct SessionName {
    std::string_view name;
    SessionDesktop desktop;
};

// XDG_CURRENT_DESKTOP's registered names, and the DESKTOP_SESSION names that
// display managers give the same sessions.
constexpr SessionName kSessionNames[] = {
    {"gnome", SessionDesktop::Gnome},
    {"gnome-classic", SessionDesktop::Gnome},
    {"gnome-flashback", SessionDesktop::Gnome},
    {"gnome-xorg", SessionDesktop::Gnome},
    {"gnome-wayland", SessionDesktop::Gnome},
    {"ubuntu", SessionDesktop::Gnome},
    {"ubuntu-xorg", SessionDesktop::Gnome},
    {"ubuntu-wayland", SessionDesktop::Gnome},
    {"budgie", SessionDesktop::Gnome},
    {"budgie-desktop", SessionDesktop::Gnome},
    {"unity", SessionDesktop::Gnome},
    {"pantheon", SessionDesktop::Gnome},
    {"x-cinnamon", SessionDesktop::Cinnamon},
    {"cinnamon", SessionDesktop::Cinnamon},
    {"cinnamon2d", SessionDesktop::Cinnamon},
    {"mate", SessionDesktop::Mate},
    {"xfce", SessionDesktop::Xfce},
    {"xubuntu", SessionDesktop::Xfce},
    {"kde", SessionDesktop::Kde},
    {"plasma", SessionDesktop::Kde},
    {"plasmawayland", SessionDesktop::Kde},
    {"plasmax11", SessionDesktop::Kde},
    {"lxqt", SessionDesktop::Lxqt},
    {"lubuntu", SessionDesktop::Lxqt},
    {"sway", SessionDesktop::Sway},
};

// The table is searched from the top and the first matching row decides, so a session variant
// needs a row of its own.
std::optional<SessionDesktop> DesktopNamed(std::string_view name) {
    for (const SessionName& entry : kSessionNames)
        if (SameIgnoringAsciiCase(entry.name, name))
            return entry.desktop;
    return std::nullopt;
}

void AddOnce(SessionDesktop desktop, std::vector<SessionDesktop>* desktops) {
    // A repeat leaves the earlier entry where it is: "ubuntu:GNOME" finds Gnome twice and yields
    // one entry.
    if (std::find(desktops->begin(), desktops->end(), desktop) == desktops->end())
        desktops->push_back(desktop);
}

void AddNamed(std::string_view name, std::vector<SessionDesktop>* desktops) {
    if (std::optional<SessionDesktop> desktop = DesktopNamed(name))
        AddOnce(*desktop, desktops);
}

}  // namespace

std::vector<SessionDesktop> NamedSessionDesktops() {
    std::vector<SessionDesktop> desktops;
    for (std::string_view name : SeparatedParts(EnvValue("XDG_CURRENT_DESKTOP"), ':'))
        AddNamed(name, &desktops);
    // Looked up whole, not split at colons; with XDG_CURRENT_DESKTOP unset, "plasma" here still
    // gives Kde.
    AddNamed(EnvValue("DESKTOP_SESSION"), &desktops);
    // Sway goes last unless a name above already placed it: "MATE" with SWAYSOCK set gives Mate,
    // then Sway.
    if (!EnvValue("SWAYSOCK").empty())
        AddOnce(SessionDesktop::Sway, &desktops);
    return desktops;
}
