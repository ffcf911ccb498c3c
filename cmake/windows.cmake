# The Windows build (cmake --preset windows): the headless program and the tests that run as .exe
# under Wine. The window follows once SDL is built for Windows too.
add_subdirectory(src/common)
add_subdirectory(src/records)
add_subdirectory(src/frontends/sim)

if(VOLLEY_TESTS)
  enable_testing()
  # Debian's GoogleTest sources, built by the cross compiler (it names its GTest:: targets).
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  # Listing the tests runs them under Wine: at test time, once the Wine folder is made.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  add_subdirectory(tests/unit)
  add_subdirectory(tests/core)
  add_subdirectory(tests/windows)
endif()
