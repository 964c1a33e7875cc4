# Cross-builds the Windows executable and the Windows stand-ins on Linux with
# Debian's MinGW-w64 compilers (package g++-mingw-w64-x86-64-posix). Only the
# x86_64 target: Wine 8 on these machines runs 64-bit programs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STORESHIFT_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix variants: the thread model that libstdc++'s std::thread needs.
set(CMAKE_C_COMPILER ${STORESHIFT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STORESHIFT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STORESHIFT_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${STORESHIFT_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${STORESHIFT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
