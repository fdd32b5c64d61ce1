// OS/2 drive letters and paths on the host's folders.
#pragma once

#include <string>

// The host folder that is the root of drive `letter` (A..Z, either case);
// empty when the drive has none.
std::string DriveRoot(char letter);

// The host path named by an OS/2 path such as C:\OS2\BITMAP\SKY.BMP. Each
// component is found without regard to case (an exact match first); `.` and
// `..` are resolved and never climb above the drive's root. False when the
// path does not exist.
bool ResolveOs2Path(const char* os2Path, std::string* hostPath);
