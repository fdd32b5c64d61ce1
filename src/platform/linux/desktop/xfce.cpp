#include "xfce.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "desktop/x11/screens.h"
#include "change_report.h"
#include "desktop/handoff/handoff.h"
#include "helper_process.h"
#include "base/separated_parts.h"

namespace {

constexpr const char* kProgram = "xfconf-query";
constexpr const char* kChannel = "xfce4-desktop";
constexpr std::string_view kBackdrops = "/backdrop/";
// xfdesktop (4.18 and 4.20 alike) reads each monitor's background under the
// name of its first RandR output, at screen 0 whatever the X screen.
constexpr std::string_view kMonitors = "/backdrop/screen0/monitor";
constexpr std::string_view kImageLeaf = "last-image";
constexpr std::string_view kStyleLeaf = "image-style";
// xfdesktop's image styles: 0 none, 1 centred, 2 tiled, 3 stretched,
// 4 scaled, 5 zoomed.
constexpr const char* kZoomed = "5";

using Properties = std::vector<std::string>;

bool IsBackdropProperty(std::string_view property, std::string_view leaf) {
    return property.starts_with(kBackdrops) && property.size() > leaf.size() && property.ends_with(leaf) &&
           property[property.size() - leaf.size() - 1] == '/';
}

bool Listed(const Properties& properties, const std::string& property) {
    return std::find(properties.begin(), properties.end(), property) != properties.end();
}

// A property the channel lacks is made, with its type; xfconf-query sets
// only those that exist.
bool SetProperty(const Properties& listed, const std::string& property, const char* type, const std::string& value) {
    if (Listed(listed, property))
        return RunHelper({kProgram, "-c", kChannel, "-p", property, "-s", value});
    return RunHelper({kProgram, "-c", kChannel, "-p", property, "-n", "-t", type, "-s", value});
}

// Every last-image the channel has, for monitors and workspaces seen before,
// and the one xfdesktop reads for each monitor and workspace of the X server
// now, which a profile that xfdesktop has not yet written to lacks (Debian's
// defaults name only monitor0 and monitor1, a level xfdesktop no longer
// reads). Whether the desktop keeps one background for all workspaces or
// one each, every workspace then shows the picture.
Properties ImageProperties(const Properties& listed) {
    Properties images;
    for (const std::string& property : listed)
        if (IsBackdropProperty(property, kImageLeaf))
            images.push_back(property);
    X11Workspaces screen;
    if (!X11MonitorsAndWorkspaces(&screen))
        return images;
    for (const std::string& monitor : screen.monitors)
        for (int workspace = 0; workspace < screen.workspaces; ++workspace) {
            std::string image = std::string(kMonitors) + monitor + "/workspace" + std::to_string(workspace) + "/" +
                                std::string(kImageLeaf);
            if (!Listed(images, image))
                images.push_back(image);
        }
    return images;
}

bool Answers() {
    return HelperIsInstalled(kProgram);
}

// Each image style is set before its image, so that the first drawing of
// the new picture is zoomed.
bool Show(const std::string& hostPath) {
    std::string listing;
    if (!RunHelperForOutput({kProgram, "-c", kChannel, "-l"}, &listing))
        return false;
    std::vector<std::string_view> lines = SeparatedParts(listing, '\n');
    Properties listed(lines.begin(), lines.end());
    Properties images = ImageProperties(listed);
    for (const std::string& image : images) {
        std::string style = image.substr(0, image.size() - kImageLeaf.size()) + std::string(kStyleLeaf);
        if (!SetProperty(listed, style, "int", kZoomed) || !SetProperty(listed, image, "string", hostPath))
            return false;
    }
    if (images.empty())
        NoteChangeFailure("xfconf-query lists no backdrop of xfdesktop (is xfdesktop running?)");
    return !images.empty();
}

}  // namespace

const HostDesktop kXfceDesktop = {Answers, HandedOff<Show>};
