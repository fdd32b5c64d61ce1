// What the program says, byte for byte, as both the scripted and the real
// runs must show it.
#pragma once

namespace messages {

inline constexpr char Greeting[] =
    "Boot Drive is: C:\\OS2\\BITMAP\\\n"
    "\nKelvane ver 0.07  (c) the Kelvane developers"
    "\nSend comments to the Kelvane project's issue tracker";
inline constexpr char KeyHelp[] =
    "\n- To terminate program, press Q.."
    "\n- To force bitmap change, press spacebar"
    "\n- To re-read Bitmap directory, press R\n";
inline constexpr char Usage[] =
    "\nUsage:  Kelvane time"
    "\nWhere:          time = time in seconds between background changes"
    "\n                Default = 60 seconds.";
inline constexpr char ShuttingDown[] = "\nShuttingdown...";

}  // namespace messages
