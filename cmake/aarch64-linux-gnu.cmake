# Cross build for AArch64 Linux with Debian's cross g++; tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The loader and the libraries must come from one glibc: -L / takes both
# from the arm64 multiarch packages (libc6:arm64 and friends). With the
# cross sysroot as prefix, qemu ran the cross package's ld.so against the
# multiarch libc.so.6 found through /etc/ld.so.cache, and pthread_create
# never returned when the two versions differed.
# cmake/qemu-aarch64-run.sh runs qemu-aarch64 -L /, in a user namespace of
# its own for a normal user (see there).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64-run.sh)
# Debian multiarch: arm64 libraries live in /usr/lib/aarch64-linux-gnu and
# share /usr/include with the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
