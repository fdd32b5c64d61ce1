// Kelvane's own background on a compositor: the screen a picture fills, as
// Kelvane's reader and fill make it, the holders that show it, and one of
// another version.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compositor.h"
#include "identity.h"

// The picture file as Kelvane's reader decodes it, filled over a screen of
// `width` x `height` as Kelvane's fill draws it.
Screen FilledScreen(const std::string& hostPath, int width, int height);

// The background holders running in the session whose runtime folder is
// `runtime`.
std::vector<pid_t> Holders(const std::filesystem::path& runtime);

// Where the holder of `compositor`'s session listens.
std::string HolderSocket(const HeadlessCompositor& compositor);

// A holder left running by a Kelvane of another version, in front of the
// real one listening at `path`, which it moves behind itself: it answers
// each call's first byte as a holder of `version` would, and hands the word
// to make way on to the holder behind, ending once that one has gone.
// Version 1 took a lone 'p' as a picture and answered 'y' once it was shown
// (this one shows nothing), and answered nothing else; a later version
// answers a call of another version with its own. A process of its own, as
// `user` when given.
class OtherVersionHolder {
public:
    OtherVersionHolder(const std::string& path, char version, std::optional<Identity> user);
    ~OtherVersionHolder();
    OtherVersionHolder(const OtherVersionHolder&) = delete;
    OtherVersionHolder& operator=(const OtherVersionHolder&) = delete;

    bool listening() const { return pid_ > 0; }
    // Its exit status once it has gone, -1 when it does not go in time.
    int Gone();

private:
    pid_t pid_ = -1;
};
