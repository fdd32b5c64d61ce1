# The session desktops set GSettings in the process, through GIO.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(os2-linux PRIVATE PkgConfig::GIO)

# The session tests read settings back through GIO and write their pictures
# with bmpwriter. Their target is made later, by tests/, so it is linked once
# this folder is done.
function(kelvane_link_session_tests)
  if(TARGET linux_sessions_tests)
    target_link_libraries(linux_sessions_tests PRIVATE PkgConfig::GIO bmpwriter)
  endif()
endfunction()
cmake_language(DEFER CALL kelvane_link_session_tests)
