#include "background_holder.h"

#include "decoded_picture.h"
#include "fill/fill.h"
#include "temporary_folder.h"

namespace fs = std::filesystem;

Screen FilledScreen(const std::string& hostPath, int width, int height) {
    Picture picture;
    Screen screen{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    if (!DecodePictureFile(hostPath.c_str(), width, height, &picture))
        return {};
    PixelRows rows{picture.width, picture.height, 4, std::ptrdiff_t(picture.width) * 4,
                   reinterpret_cast<const std::uint8_t*>(picture.pixels.data()), true};
    if (!fill::Draw(rows, {0, 0, width, height}, screen.pixels.data(), width))
        return {};
    return screen;
}

// Those of other tests running beside this one have other runtime folders;
// one that has ended keeps no environment.
std::vector<pid_t> Holders(const fs::path& runtime) {
    const std::string nul(1, '\0');
    std::string ours = nul + "XDG_RUNTIME_DIR=" + runtime.string() + nul;
    std::vector<pid_t> holders;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            ReadFile(entry.path() / "comm") == "kelvane-backgro\n" &&
            (nul + ReadFile(entry.path() / "environ")).find(ours) != std::string::npos)
            holders.push_back(std::stoi(name));
    }
    return holders;
}
