# The X11 root-window desktop: Xlib, RandR and Xinerama for the monitors,
# Xext for MIT-SHM.
find_package(X11 REQUIRED)
foreach(part Xrandr Xinerama Xext XShm)
  if(NOT X11_${part}_FOUND)
    message(FATAL_ERROR "X11 ${part} development files not found (libxrandr-dev, libxinerama-dev, libxext-dev)")
  endif()
endforeach()
# Threads share out the scaling of large screens.
find_package(Threads REQUIRED)
target_link_libraries(os2-linux PRIVATE X11::X11 X11::Xrandr X11::Xinerama X11::Xext Threads::Threads)
if(TARGET picture)
  target_link_libraries(os2-linux PRIVATE picture)
endif()

# The X11 tests count the server's resources through X-Resource and write
# their picture files with bmpwriter. Their target is made later, by tests/,
# so it is linked once this folder is done.
function(kelvane_link_x11_tests)
  if(NOT TARGET linux_x11_tests)
    return()
  endif()
  if(NOT X11_XRes_FOUND)
    message(FATAL_ERROR "X-Resource development files not found (libxres-dev)")
  endif()
  target_link_libraries(linux_x11_tests PRIVATE X11::X11 X11::XRes bmpwriter)
endfunction()
cmake_language(DEFER CALL kelvane_link_x11_tests)
