# The session desktops set GSettings in the process, through GIO.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(os2-linux PRIVATE PkgConfig::GIO)
