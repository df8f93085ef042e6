# Android: the lowest API levels of the library and the tools, and the NDK
# build (-DCMAKE_TOOLCHAIN_FILE=<ndk>/build/cmake/android.toolchain.cmake).

# Checked against the imports of the host build by tests/android.
set(COMM_ANDROID_LIBRARY_API 24)  # strchrnul
set(COMM_ANDROID_TOOLS_API 30)    # commcmd's logger: __android_log_set_logger

# The tools and what tests them: off in the musl build, and in an NDK build
# below the tools' level, which makes the library alone.
set(COMM_WITH_TOOLS ON)
if(COMM_MUSL)
  set(COMM_WITH_TOOLS OFF)
endif()

if(NOT ANDROID)
  return()
endif()
if(ANDROID_PLATFORM_LEVEL LESS COMM_ANDROID_LIBRARY_API)
  message(FATAL_ERROR "the library needs ANDROID_PLATFORM android-${COMM_ANDROID_LIBRARY_API} or later")
endif()
if(ANDROID_PLATFORM_LEVEL LESS COMM_ANDROID_TOOLS_API)
  message(STATUS "android-${ANDROID_PLATFORM_LEVEL}: the tools need android-${COMM_ANDROID_TOOLS_API}; "
                 "building the library alone")
  set(COMM_WITH_TOOLS OFF)
endif()


# What a build can do beyond the two libraries. The tree that
# cmake/android/make-sysroot.sh makes has no C++ runtime for Android (the
# NDK's libc++_static.a): there the tools, tests and benchmarks compile,
# and only their objects can be built. Test programs run on the device
# that adb reaches; with none answering at configure time they are built
# but not registered with ctest, so ctest calls adb only when one does.
if(EXISTS ${CMAKE_SYSROOT}/usr/lib/aarch64-linux-android/libc++_static.a)
  set(COMM_ANDROID_CXX_RUNTIME ON)
else()
  set(COMM_ANDROID_CXX_RUNTIME OFF)
  message(STATUS "no C++ runtime for Android in ${CMAKE_SYSROOT}: what needs one compiles but does not link")
endif()
set(COMM_ANDROID_DEVICE OFF)
find_program(COMM_ADB adb)
if(COMM_ADB)
  execute_process(COMMAND ${COMM_ADB} get-state TIMEOUT 10 RESULT_VARIABLE rc
                  OUTPUT_VARIABLE state OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND state STREQUAL "device")
    set(COMM_ANDROID_DEVICE ON)
  endif()
endif()
if(NOT COMM_ANDROID_DEVICE)
  message(STATUS "no device answers adb: the test programs are not registered with ctest")
endif()

# GoogleTest from the NDK's own sources. Each test program runs on the
# device that adb reaches, next to the two libraries.
function(comm_ndk_gtest)
  set(src ${ANDROID_NDK}/sources/third_party/googletest)
  add_library(comm_ndk_gtest STATIC ${src}/src/gtest-all.cc)
  target_include_directories(comm_ndk_gtest PUBLIC ${src}/include PRIVATE ${src})
  add_library(comm_ndk_gtest_main STATIC ${src}/src/gtest_main.cc)
  target_link_libraries(comm_ndk_gtest_main PUBLIC comm_ndk_gtest)
  add_library(GTest::gtest ALIAS comm_ndk_gtest)
  add_library(GTest::gtest_main ALIAS comm_ndk_gtest_main)
endfunction()
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/android/adb-run.sh ${PROJECT_BINARY_DIR})
