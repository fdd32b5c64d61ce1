// The descriptors a new holder is started with: what it reports on, and
// the picture it shows first, the same open file a running holder is sent.
#pragma once

namespace holder_start {

constexpr int kReportFd = 3;   // a pipe, when there is one: 'y' once the picture is up on every output
constexpr int kPictureFd = 4;  // the picture file, open for reading

}  // namespace holder_start
