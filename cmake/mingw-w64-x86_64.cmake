# Cross-compiling for 64-bit Windows with mingw-w64's posix thread model,
# which gives std::thread and std::mutex. Tests run under Wine.
#
# FERRANDEL_WINDOWS_PREFIX names the folder that holds the cross-built
# dependencies (lib/, include/, lib/pkgconfig/, lib/cmake/).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Windows 10 and later. Crypto++ picks its random-number interface from this
# value, so its library and everything that includes its headers must agree.
set(FERRANDEL_WIN32_WINNT 0x0A00)
add_compile_definitions(_WIN32_WINNT=${FERRANDEL_WIN32_WINNT} WINVER=${FERRANDEL_WIN32_WINNT})

# The C++ runtime is linked in, so a DLL or program needs only system DLLs.
# The stack protector of the hardened builds lives in libssp on mingw-w64.
add_link_options(-static -static-libgcc -static-libstdc++)
add_link_options(-fstack-protector-strong)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
if(DEFINED ENV{FERRANDEL_WINDOWS_PREFIX})
  set(FERRANDEL_WINDOWS_PREFIX $ENV{FERRANDEL_WINDOWS_PREFIX} CACHE PATH "cross-built dependencies")
endif()
if(FERRANDEL_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FERRANDEL_WINDOWS_PREFIX})
  # pkg-config looks only at the cross prefix, never at the machine's own .pc files.
  set(ENV{PKG_CONFIG_LIBDIR} ${FERRANDEL_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine.
find_program(FERRANDEL_WINE wine)
if(FERRANDEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FERRANDEL_WINE})
endif()

# Programs and DLLs in one folder, so that each finds the DLLs it imports.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
