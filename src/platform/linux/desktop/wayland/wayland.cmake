# Kelvane's own background on layer-shell compositors: the desktop's side in
# the program, and the holder program that keeps the surfaces. The protocol
# code is generated from the descriptions at build time: xdg-shell,
# viewporter and fractional scaling from wayland-protocols, the layer shell
# from ours.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found")
endif()

set(KELVANE_WAYLAND_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KELVANE_PROTOCOL_DIR ${PROJECT_BINARY_DIR}/wayland-protocols)
set(KELVANE_PROTOCOL_SOURCES)
function(kelvane_wayland_protocol name xml)
  set(header ${KELVANE_PROTOCOL_DIR}/${name}-client-protocol.h)
  set(code ${KELVANE_PROTOCOL_DIR}/${name}-protocol.c)
  add_custom_command(
    OUTPUT ${header} ${code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVANE_PROTOCOL_DIR}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "Generating the ${name} protocol code")
  set(KELVANE_PROTOCOL_SOURCES ${KELVANE_PROTOCOL_SOURCES} ${header} ${code} PARENT_SCOPE)
endfunction()
kelvane_wayland_protocol(wlr-layer-shell-unstable-v1 ${KELVANE_WAYLAND_DIR}/wlr-layer-shell-unstable-v1.xml)
# The layer shell's popups are xdg-shell's.
kelvane_wayland_protocol(xdg-shell ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
kelvane_wayland_protocol(viewporter ${WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml)
kelvane_wayland_protocol(fractional-scale-v1
                         ${WAYLAND_PROTOCOLS_DIR}/staging/fractional-scale/fractional-scale-v1.xml)
enable_language(C)
add_library(kelvane-wayland-protocols STATIC ${KELVANE_PROTOCOL_SOURCES})
target_include_directories(kelvane-wayland-protocols PUBLIC ${KELVANE_PROTOCOL_DIR})
target_link_libraries(kelvane-wayland-protocols PUBLIC PkgConfig::WAYLAND_CLIENT)

# The holder, installed under libexec and found from the program's own
# folder; in the build tree it lies beside the program.
include(GNUInstallDirs)
file(RELATIVE_PATH KELVANE_HOLDER_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kelvane)
add_executable(kelvane-background
  ${KELVANE_WAYLAND_DIR}/holder_main.cpp
  ${KELVANE_WAYLAND_DIR}/background.cpp
  ${KELVANE_WAYLAND_DIR}/output_surface.cpp
  ${KELVANE_WAYLAND_DIR}/shm_buffer.cpp
  ${KELVANE_WAYLAND_DIR}/handover.cpp
  ${KELVANE_WAYLAND_DIR}/wayland_client.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/desktop/x11_fill.cpp)
target_include_directories(kelvane-background PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/linux)
find_package(Threads REQUIRED)
target_link_libraries(kelvane-background PRIVATE kelvane-wayland-protocols picture Threads::Threads)
set_target_properties(kelvane-background PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

target_sources(os2-linux PRIVATE
  ${KELVANE_WAYLAND_DIR}/layer_shell.cpp
  ${KELVANE_WAYLAND_DIR}/holder_launch.cpp
  ${KELVANE_WAYLAND_DIR}/wayland_client.cpp)
set_source_files_properties(${KELVANE_WAYLAND_DIR}/holder_launch.cpp TARGET_DIRECTORY os2-linux PROPERTIES
  COMPILE_DEFINITIONS KELVANE_HOLDER_FROM_BINDIR="${KELVANE_HOLDER_FROM_BINDIR}")
target_link_libraries(os2-linux PRIVATE PkgConfig::WAYLAND_CLIENT)
add_dependencies(os2-linux kelvane-background)

# The Wayland tests run the holder from their own folder, as the program
# does from its own.
function(kelvane_link_wayland_tests)
  if(TARGET linux_wayland_tests)
    # The session tests' fixture: a drive C: of its own and changes made in a
    # child process.
    set(sessions ${PROJECT_SOURCE_DIR}/tests/linux/sessions)
    target_sources(linux_wayland_tests PRIVATE ${sessions}/session_env.cpp ${sessions}/stored_settings.cpp
                                               ${sessions}/sway_servers.cpp)
    target_include_directories(linux_wayland_tests PRIVATE ${sessions})
    target_link_libraries(linux_wayland_tests PRIVATE bmpwriter test_xvfb PkgConfig::GIO)
    target_compile_definitions(linux_wayland_tests PRIVATE
      KELVANE_SAMPLES_DIR="${PROJECT_BINARY_DIR}/samples/drive_c/OS2/BITMAP")
    add_dependencies(linux_wayland_tests samples kelvane-background kelvane)
    target_compile_definitions(linux_wayland_tests PRIVATE KELVANE_BINARY="$<TARGET_FILE:kelvane>")
    target_link_libraries(linux_wayland_tests PRIVATE util)
    set_target_properties(linux_wayland_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  endif()
endfunction()
cmake_language(DEFER CALL kelvane_link_wayland_tests)

# One change on headless sway against sway's IPC and swaybg, run by hand:
# cmake --build build --target kelvane-wayland-bench && build/kelvane-wayland-bench
# It drives sway and grim with the Wayland tests' own compositor.
function(kelvane_wayland_bench)
  if(NOT TARGET linux_wayland_tests)
    return()
  endif()
  find_package(GTest REQUIRED)
  set(sessions ${PROJECT_SOURCE_DIR}/tests/linux/sessions)
  add_executable(kelvane-wayland-bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/wayland_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/linux/wayland/compositor.cpp ${sessions}/session_env.cpp
    ${sessions}/stored_settings.cpp)
  target_include_directories(kelvane-wayland-bench PRIVATE ${sessions} ${PROJECT_SOURCE_DIR}/tests/linux/wayland)
  target_link_libraries(kelvane-wayland-bench PRIVATE os2-linux bmpwriter GTest::gtest PkgConfig::GIO
                        Threads::Threads)
  set_target_properties(kelvane-wayland-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()
cmake_language(DEFER CALL kelvane_wayland_bench)

