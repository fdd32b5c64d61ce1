# The X11 root-window desktop speaks to the server through XCB, with RandR
# and Xinerama for the monitors and MIT-SHM for the pixels; threads share
# out the scaling of large screens.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-xinerama xcb-shm)
find_package(Threads REQUIRED)
target_link_libraries(os2-linux PRIVATE PkgConfig::XCB Threads::Threads)
if(TARGET picture)
  target_link_libraries(os2-linux PRIVATE picture)
endif()
