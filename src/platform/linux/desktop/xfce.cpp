#include "xfce.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "change_report.h"
#include "handoff.h"
#include "helper_process.h"
#include "separated_parts.h"

namespace {

constexpr const char* kProgram = "xfconf-query";
constexpr const char* kChannel = "xfce4-desktop";
constexpr std::string_view kBackdrops = "/backdrop/";
constexpr std::string_view kImageLeaf = "last-image";
constexpr std::string_view kStyleLeaf = "image-style";
// xfdesktop's image styles: 0 none, 1 centred, 2 tiled, 3 stretched,
// 4 scaled, 5 zoomed.
constexpr const char* kZoomed = "5";

bool IsBackdropProperty(std::string_view property, std::string_view leaf) {
    return property.starts_with(kBackdrops) && property.size() > leaf.size() &&
           property.ends_with(leaf) && property[property.size() - leaf.size() - 1] == '/';
}

bool SetProperty(const std::string& property, const std::string& value) {
    return RunHelper({kProgram, "-c", kChannel, "-p", property, "-s", value});
}

bool CreateIntProperty(const std::string& property, const std::string& value) {
    return RunHelper({kProgram, "-c", kChannel, "-p", property, "-n", "-t", "int", "-s", value});
}

bool SetZoomed(const std::string& imageProperty, const std::vector<std::string>& properties) {
    std::string style = imageProperty.substr(0, imageProperty.size() - kImageLeaf.size()) +
                        std::string(kStyleLeaf);
    if (std::find(properties.begin(), properties.end(), style) != properties.end())
        return SetProperty(style, kZoomed);
    return CreateIntProperty(style, kZoomed);
}

bool Answers() {
    return HelperIsInstalled(kProgram);
}

bool Show(const std::string& hostPath) {
    std::string listing;
    if (!RunHelperForOutput({kProgram, "-c", kChannel, "-l"}, &listing))
        return false;
    std::vector<std::string_view> lines = SeparatedParts(listing, '\n');
    std::vector<std::string> properties(lines.begin(), lines.end());
    bool anyImage = false;
    for (const std::string& property : properties) {
        if (!IsBackdropProperty(property, kImageLeaf))
            continue;
        anyImage = true;
        if (!SetZoomed(property, properties) || !SetProperty(property, hostPath))
            return false;
    }
    if (!anyImage)
        NoteChangeFailure("xfconf-query lists no backdrop of xfdesktop (is xfdesktop running?)");
    return anyImage;
}

}  // namespace

const HostDesktop kXfceDesktop = {Answers, HandedOff<Show>};
