# Cross-builds the Windows executable and the Windows stand-ins on Linux with
# Debian's MinGW-w64 compilers for 32-bit x86 (package
# g++-mingw-w64-i686-posix). The product's libraries are 32-bit and its
# registry key sits in the 32-bit view, so the utility is a PE32 (i386)
# executable: it runs on 32-bit Windows 2000 SP4, XP and 2003 and on every
# later 32- or 64-bit Windows (WOW64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(STORESHIFT_MINGW_TRIPLE i686-w64-mingw32)
# The -posix variants: the thread model that libstdc++'s std::thread needs.
set(CMAKE_C_COMPILER ${STORESHIFT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STORESHIFT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STORESHIFT_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${STORESHIFT_MINGW_TRIPLE}-objdump)
set(CMAKE_DLLTOOL ${STORESHIFT_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${STORESHIFT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
