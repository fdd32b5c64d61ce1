# Source lists that both this build and the fuzzers' own build (fuzz/) use.
set(KELVANE_ROTATOR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../src/driver/driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/catalogue/catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/change/change.cpp)
file(GLOB KELVANE_PICTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/platform/linux/picture/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../src/platform/linux/picture/bmp/*.cpp)
