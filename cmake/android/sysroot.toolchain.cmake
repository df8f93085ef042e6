# Android on AArch64 with Debian's clang and lld, against the tree that
# cmake/android/make-sysroot.sh assembles: the variables and flags the NDK's
# own toolchain file (build/cmake/android.toolchain.cmake) gives, so the
# NDK branch in CommAndroid.cmake takes this build as an NDK build.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/android/sysroot.toolchain.cmake \
#         -DANDROID_NDK=<the tree> -DANDROID_PLATFORM=android-30 [-DANDROID_ABI=arm64-v8a]
#         [-DCOMM_ANDROID_CLANG=clang-13]
cmake_minimum_required(VERSION 3.25)

# try_compile projects read this file again: hand them what it reads.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ANDROID_NDK ANDROID_PLATFORM ANDROID_ABI COMM_ANDROID_CLANG)

if(NOT ANDROID_NDK)
  message(FATAL_ERROR "ANDROID_NDK must name the tree that cmake/android/make-sysroot.sh made")
endif()
if(NOT ANDROID_ABI)
  set(ANDROID_ABI arm64-v8a)
endif()
if(NOT ANDROID_ABI STREQUAL "arm64-v8a")
  message(FATAL_ERROR "ANDROID_ABI ${ANDROID_ABI}: the sysroot is made for arm64-v8a only")
endif()
if(NOT ANDROID_PLATFORM MATCHES "^android-([0-9]+)$")
  message(FATAL_ERROR "ANDROID_PLATFORM must be android-<level>, not '${ANDROID_PLATFORM}'")
endif()
set(ANDROID_PLATFORM_LEVEL ${CMAKE_MATCH_1})
set(ANDROID TRUE)
set(ANDROID_TOOLCHAIN clang)
set(ANDROID_STL c++_static)
set(ANDROID_ARCH_NAME arm64)
set(ANDROID_TOOLCHAIN_ROOT ${ANDROID_NDK}/toolchains/llvm/prebuilt/linux-x86_64)
set(ANDROID_SYSROOT ${ANDROID_TOOLCHAIN_ROOT}/sysroot)
set(ANDROID_LLVM_TRIPLE aarch64-none-linux-android${ANDROID_PLATFORM_LEVEL})
set(comm_android_libs ${ANDROID_SYSROOT}/usr/lib/aarch64-linux-android)
if(NOT EXISTS ${comm_android_libs}/${ANDROID_PLATFORM_LEVEL}/libc.so)
  message(FATAL_ERROR "${comm_android_libs}/${ANDROID_PLATFORM_LEVEL} has no stubs: "
                      "run cmake/android/make-sysroot.sh ${ANDROID_NDK} ${ANDROID_PLATFORM_LEVEL}")
endif()

# As the NDK's legacy toolchain file does: CMake's own Android support
# (which looks for an NDK of its own) stays out of the way.
set(CMAKE_SYSTEM_NAME Android)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(NOT COMM_ANDROID_CLANG)
  set(COMM_ANDROID_CLANG clang)
endif()
string(REPLACE "clang" "clang++" comm_android_clangxx ${COMM_ANDROID_CLANG})
set(CMAKE_C_COMPILER ${COMM_ANDROID_CLANG})
set(CMAKE_CXX_COMPILER ${comm_android_clangxx})
set(CMAKE_C_COMPILER_TARGET ${ANDROID_LLVM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ANDROID_LLVM_TRIPLE})
set(CMAKE_SYSROOT ${ANDROID_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-android)
# The stubs of the level, ahead of the level-free libraries (libgcc.a).
list(APPEND CMAKE_SYSTEM_LIBRARY_PATH /usr/lib/aarch64-linux-android/${ANDROID_PLATFORM_LEVEL})

set(CMAKE_FIND_ROOT_PATH ${ANDROID_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The NDK's compile and link flags. libc++ (the NDK's C++ library) comes
# from the sysroot, not from clang's own directory.
set(comm_android_flags "-DANDROID -fdata-sections -ffunction-sections -funwind-tables -fstack-protector-strong")
string(APPEND comm_android_flags " -no-canonical-prefixes -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security")
set(CMAKE_C_FLAGS_INIT "${comm_android_flags}")
set(CMAKE_CXX_FLAGS_INIT "${comm_android_flags} -stdlib++-isystem ${ANDROID_SYSROOT}/usr/include/c++/v1")
set(comm_android_link "-fuse-ld=lld -Wl,--build-id=sha1 -Wl,--no-rosegment -Wl,--no-undefined-version")
string(APPEND comm_android_link " -Wl,--fatal-warnings -Wl,--gc-sections -Qunused-arguments")
string(APPEND comm_android_link " -stdlib=libc++ -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${comm_android_link} -Wl,--no-undefined")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${comm_android_link} -Wl,--no-undefined")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${comm_android_link} -Wl,--no-undefined")

# Without the NDK's libc++_static.a no C++ program links: the compiler
# checks compile into a static library instead.
if(NOT EXISTS ${comm_android_libs}/libc++_static.a)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
endif()
