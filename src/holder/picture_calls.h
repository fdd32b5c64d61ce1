// The calls a holder answers on the socket it listens on: Kelvane hands it
// each new picture there, as an open descriptor, and a newer holder tells
// it to make way (holder/succession.h).
#pragma once

#include <utility>

#include "base/unique_fd.h"

namespace holder {

// One call on the socket: a picture to show (answered on `caller`), the
// word to make way, or a call of another version (answered with ours);
// none of them when the caller is not our user or says nothing sound in
// time.
struct Call {
    UniqueFd caller;
    UniqueFd picture;
    bool makeWay = false;
    bool otherVersion = false;
};

class PictureCalls {
public:
    // Answers on `listener`, the socket TakeOver listens on.
    explicit PictureCalls(UniqueFd listener) : listener_(std::move(listener)) {}
    // Readable when a call waits.
    int fd() const { return listener_.Get(); }
    // Takes the call waiting.
    Call Answer();

private:
    UniqueFd listener_;
};

}  // namespace holder
