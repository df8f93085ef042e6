# The library and its C checks against the static bionic that
# cmake/bionic/build-libc.sh builds: clang for x86_64 or arm64 Android at
# the platform's own API level, bionic's headers alone, libc++'s headers
# for the C++ sources (which use none of its compiled parts), and static
# executables linked with bionic's crt objects, libc.a and libgcc.a.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/bionic/toolchain.cmake \
#         -DCOMM_BIONIC_LIBC=<build-libc.sh's OUT> -DCOMM_BIONIC=ON
cmake_minimum_required(VERSION 3.25)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES COMM_BIONIC_LIBC)

if(NOT COMM_BIONIC_LIBC OR NOT EXISTS ${COMM_BIONIC_LIBC}/bionic.cmake)
  message(FATAL_ERROR "COMM_BIONIC_LIBC must name the folder that cmake/bionic/build-libc.sh made")
endif()
include(${COMM_BIONIC_LIBC}/bionic.cmake)

# Not CMake's Android platform, which would look for an NDK.
set(CMAKE_SYSTEM_NAME Linux)
if(COMM_BIONIC_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()

set(CMAKE_C_COMPILER ${COMM_BIONIC_CLANG})
string(REPLACE "clang" "clang++" comm_bionic_clangxx ${COMM_BIONIC_CLANG})
set(CMAKE_CXX_COMPILER ${comm_bionic_clangxx})
set(CMAKE_C_COMPILER_TARGET ${COMM_BIONIC_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${COMM_BIONIC_TRIPLE})

set(comm_bionic_flags "-nostdlibinc")
foreach(dir IN LISTS COMM_BIONIC_INCLUDES)
  string(APPEND comm_bionic_flags " -isystem ${dir}")
endforeach()
set(CMAKE_C_FLAGS_INIT "${comm_bionic_flags}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem /usr/lib/llvm-14/include/c++/v1 ${comm_bionic_flags}")

set(comm_bionic_link "-fuse-ld=lld -Qunused-arguments -static -nostdlib ${COMM_BIONIC_LIB}/crtbegin_static.o")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${comm_bionic_link}")
set(comm_bionic_libs "-Wl,--start-group ${COMM_BIONIC_LIB}/libc.a ${COMM_BIONIC_LIB}/libgcc.a -Wl,--end-group ${COMM_BIONIC_LIB}/crtend_android.o")
set(CMAKE_C_STANDARD_LIBRARIES "${comm_bionic_libs}" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "${comm_bionic_libs}" CACHE STRING "" FORCE)

set(CMAKE_FIND_ROOT_PATH ${COMM_BIONIC_LIB})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
