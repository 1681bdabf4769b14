# Cross-builds brennick.exe for 64-bit Windows with Debian's MinGW-w64
# toolchain (package g++-mingw-w64-x86-64) and runs the built programs under
# wine. Everything is linked statically, so brennick.exe and the test
# programs need no MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRENNICK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRENNICK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRENNICK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRENNICK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BRENNICK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Debian's wine package provides `wine`; wine64 alone provides `wine64`.
find_program(BRENNICK_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(BRENNICK_WINE)
  # A prefix of the build's own, quiet and without a display. The prefix is
  # made once before the tests run (see tests/CMakeLists.txt). Programs run
  # through run_under_wine.py, which starts a run again only when wine failed
  # to start it (no output at all) and says so.
  set(BRENNICK_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "WINEPREFIX=${BRENNICK_WINE_PREFIX}" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      "${CMAKE_CURRENT_LIST_DIR}/run_under_wine.py" "${BRENNICK_WINE}")
endif()
