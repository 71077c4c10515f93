# Cross-compiling to 64-bit Windows with the mingw-w64 posix toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VKR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VKR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VKR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VKR_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VKR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Tests run under Wine; the wrapper keeps one prefix per build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
