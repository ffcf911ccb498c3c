# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread model, whose C++
# library has std::thread). Programs are linked static: the zip carries no DLL. Test programs
# run under Wine, so ctest and gtest_discover_tests work in the build folder as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# The static libraries scripts/windows-deps.sh builds land in VOLLEY_WINDOWS_DEPS.
set(VOLLEY_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH
    "Where the Windows builds of the libraries are installed")
set(CMAKE_FIND_ROOT_PATH "${VOLLEY_WINDOWS_DEPS}" /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives before import libraries: zlib's DLL must not be needed.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Wine's own folder in the build tree, made once by wineboot (scripts/windows-test.sh); quiet.
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" WINEDEBUG=-all wine)
