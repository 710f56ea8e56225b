# Cross-compiling for 64-bit Windows with MinGW-w64 (the POSIX-threads flavour, for std::thread), linked
# statically so the programs need no MinGW runtime DLLs beside them. Programs built here run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LIREVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LIREVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LIREVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LIREVO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LIREVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into each program and DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(LIREVO_WINE NAMES wine wine64 wine-stable)
if(LIREVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LIREVO_WINE})
endif()
