# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (crossbuild-essential-arm64) and the arm64 libraries installed beside the
# native ones by multiarch (/usr/lib/aarch64-linux-gnu). Tests run through
# qemu-user (qemu-user-static), which a build with tests needs: GoogleTest's
# test lists are read by running each test program. tools/arm64_check.sh
# sets this up and uses it.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DVELMORA_BUILD_UI=OFF -DOpenEXR_DIR=<arm64 OpenEXR config folder>
#
# Debian's libopenexr-dev cannot be installed for two architectures at once,
# so OpenEXR's arm64 config comes from OpenEXR_DIR (the script unpacks the
# arm64 package into the build folder for it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Programs are the build machine's; libraries, headers and packages the
# target's, which multiarch keeps under the same root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config must not hand out the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# The arm64 C library, C++ library and OpenMP runtime come from multiarch
# (libc6:arm64, libstdc++6:arm64, libgomp1:arm64), where the loader named in
# every program (/lib/ld-linux-aarch64.so.1) finds them: no -L prefix, which
# would pair the cross toolchain's loader with the multiarch C library.
find_program(VELMORA_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(VELMORA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_QEMU_AARCH64})
endif()
