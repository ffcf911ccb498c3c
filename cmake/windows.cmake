# The Windows build (cmake --preset windows): both programs and the tests that run as .exe under
# Wine.
# mingw-w64's switch for the POSIX thread-safe time calls (localtime_r) over the C runtime's;
# and windows.h without its min and max macros, which would break std::min and std::max.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L NOMINMAX)

add_subdirectory(src/common)
add_subdirectory(src/records)
# No FFmpeg is cross-built, and the build machine's own would be found by pkg-config: the
# Windows volley-sim refuses --video in one line.
set(VOLLEY_VIDEO OFF CACHE BOOL "" FORCE)
add_subdirectory(src/frontends/sim)
add_subdirectory(src/frontends/sdl)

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

# volley-windows-x86_64.zip: both programs, stripped, with the licence and a short README, in a
# folder of their own (cmake --build --preset windows --target package).
set(zip_name volley-windows-x86_64)
set(zip_stage ${CMAKE_BINARY_DIR}/zip/${zip_name})
set(zip_file ${CMAKE_BINARY_DIR}/${zip_name}.zip)
add_custom_command(OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}
  COMMAND ${CMAKE_STRIP} -o ${zip_stage}/volley.exe $<TARGET_FILE:volley>
  COMMAND ${CMAKE_STRIP} -o ${zip_stage}/volley-sim.exe $<TARGET_FILE:volley-sim>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${zip_stage}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
    ${zip_stage}/README.txt
  # Written beside and then renamed: a stopped build leaves no half a zip.
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
    ${CMAKE_COMMAND} -E tar cf ${zip_file}.part --format=zip ${zip_name}
  COMMAND ${CMAKE_COMMAND} -E rename ${zip_file}.part ${zip_file}
  DEPENDS volley volley-sim ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
  VERBATIM)
add_custom_target(package DEPENDS ${zip_file})
