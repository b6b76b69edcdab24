# Cross-builds for 64-bit Windows with Debian's mingw-w64 (its posix threads
# flavour, which std::thread needs). The libraries built for Windows are found
# under TARVO_WINDOWS_DEPS (./windows builds them there) and, when given,
# under TARVO_SDL2: SDL2's own Windows development files, the folder that
# holds bin/, include/ and lib/ (x86_64-w64-mingw32 in SDL2-devel-*-mingw).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVO_MINGW_TRIPLE}-windres)

# Cache variables reach try_compile's own projects only when named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVO_WINDOWS_DEPS TARVO_SDL2)
set(CMAKE_FIND_ROOT_PATH /usr/${TARVO_MINGW_TRIPLE})
if(TARVO_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TARVO_WINDOWS_DEPS})
endif()
if(TARVO_SDL2)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TARVO_SDL2})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run at build time (GoogleTest's discovery) and in ctest under Wine.
find_program(TARVO_WINE NAMES wine64 wine)
if(TARVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVO_WINE})
endif()
