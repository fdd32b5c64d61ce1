// Every wait on an X server has a deadline. XCB waits for the server with
// none (for a reply, for room in the socket, for the connection's setup),
// so a server that stops answering, stopped or hung, would hold the change
// or the program's end for good.
#pragma once

#include "desktop/x11/connection.h"

#include <xcb/xcb.h>

#include <chrono>
#include <string>

namespace x11 {

// How long a server may go without taking anything we wrote before it is
// taken for hung. A healthy server answers in microseconds; a picture
// uploaded over a slow link without shared memory goes on being taken.
inline constexpr std::chrono::milliseconds kServerSilence{3000};

// While this lives, the connection is ended once the server has taken
// nothing from it for `silence`: every wait on it then returns, and the
// connection reports itself lost, and hung. Does nothing for a lost
// connection.
class ServerDeadline {
public:
    explicit ServerDeadline(const XConnection& x, std::chrono::milliseconds silence = kServerSilence);
    ~ServerDeadline();
    ServerDeadline(const ServerDeadline&) = delete;
    ServerDeadline& operator=(const ServerDeadline&) = delete;

private:
    const XConnection& x_;
    int fd_ = -1;
};

// xcb_connect within the same deadline. A server that takes the connection
// but never answers its setup is left to the attempt, which goes on apart
// and closes what it gets if it ever gets it; until it ends, every other
// attempt fails at once, so a hung server holds no more than one. Null
// past the deadline.
xcb_connection_t* ConnectWithin(const std::string& name, int* screen);

// An attempt of ConnectWithin's, left to go on apart from the start, to a
// server that stopped answering us: until it ends, every attempt fails at
// once, so the changes after the one that met the server's silence wait no
// more. Does nothing while another attempt is left.
void LeaveAttemptApart(const std::string& name);

}  // namespace x11
