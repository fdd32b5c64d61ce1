# Installation under any prefix (`cmake --install build --prefix ~/.local`)
# and the Debian package (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The systemd user unit and the XDG autostart entry name the program by its
# full path. systemd takes no quote or backslash in one, and GLib's reader of
# autostart entries finds no program whose path holds a `%`, so such a prefix
# is refused, first, so that nothing is left behind.
set(KELVANE_PREFIX_CHECK [=[
  set(program "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/kelvane")
  string(FIND "${program}" "\\" backslash)
  if(program MATCHES "[\"'%\r\n]" OR NOT backslash EQUAL -1)
    message(FATAL_ERROR "kelvane: the session could not start a program whose path holds "
                        "a quote, a backslash, a % or a line break: ${program}")
  endif()
]=])
string(CONFIGURE "${KELVANE_PREFIX_CHECK}" KELVANE_PREFIX_CHECK @ONLY)
install(CODE "${KELVANE_PREFIX_CHECK}")

install(TARGETS kelvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The holder of the background on layer-shell compositors, which the program
# finds from its own folder.
if(TARGET kelvane-background)
  install(TARGETS kelvane-background RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kelvane)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/doc/kelvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The samples keep the layout of a drive, so that
# OS2_DRIVE_C=<prefix>/share/kelvane/drive_c shows them.
install(DIRECTORY ${PROJECT_BINARY_DIR}/samples/drive_c DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvane)

# Only install time knows the prefix (`--prefix`, CPack), so the unit and
# the entry are written then, the path in each file's own quoting: a blank,
# `$` or backquote in it changes nothing that runs. The autostart entry is
# not put in etc/xdg/autostart, where it would start Kelvane for every user;
# a user copies it into ~/.config/autostart.
set(KELVANE_LAUNCHERS_CODE [=[
  set(program "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/kelvane")
  if(program MATCHES "^[A-Za-z0-9/._+-]+$")
    set(KELVANE_EXEC_START "${program}")
    set(KELVANE_EXEC "${program}")
  else()
    set(KELVANE_EXEC_START "\"${program}\"")
    # Desktop entry: the Exec quoting, then the string value's own escape.
    string(REPLACE "$" "\\$" word "${program}")
    string(REPLACE "`" "\\`" word "${word}")
    string(REPLACE "\\" "\\\\" KELVANE_EXEC "\"${word}\"")
  endif()

  # Staged per destination, so that installs to several prefixes at once
  # do not share a file, in a folder of its own that goes afterwards, so
  # that no install (root's, after sudo) leaves one in the build folder.
  string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(staging "@PROJECT_BINARY_DIR@/packaging-${destination}")
  configure_file("@PROJECT_SOURCE_DIR@/packaging/kelvane.service" "${staging}/kelvane.service" @ONLY)
  configure_file("@PROJECT_SOURCE_DIR@/packaging/kelvane.desktop" "${staging}/kelvane.desktop" @ONLY)
  set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(INSTALL "${staging}/kelvane.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user"
       FILE_PERMISSIONS ${readable})
  file(INSTALL "${staging}/kelvane.desktop"
       DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/kelvane/autostart"
       FILE_PERMISSIONS ${readable})
  file(REMOVE_RECURSE "${staging}")
]=])
string(CONFIGURE "${KELVANE_LAUNCHERS_CODE}" KELVANE_LAUNCHERS_CODE @ONLY)
install(CODE "${KELVANE_LAUNCHERS_CODE}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop background rotator in the manner of OS/2")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kelvane catalogues the BMP pictures of the OS2/BITMAP folder of drive C: (a host\n"
    "folder) and every few seconds makes a random one of them the desktop\n"
    "background: on GNOME, KDE Plasma, Xfce, Cinnamon, MATE, LXQt, sway and the\n"
    "other layer-shell Wayland compositors, any X window manager, or through a\n"
    "command of the user's.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kelvane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
