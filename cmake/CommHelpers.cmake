# Shared build settings and the helpers that add sources, tests and benchmarks.

set(COMM_WARNINGS -Wall -Wextra -Werror)

if(COMM_SANITIZE OR COMM_FUZZ)
  set(COMM_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                     -fno-omit-frame-pointer)
  add_compile_options(${COMM_SAN_FLAGS} -g)
  add_link_options(${COMM_SAN_FLAGS})
endif()
if(COMM_TSAN)
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
endif()
if(COMM_FUZZ)
  # Coverage for the library too; the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Android's API levels and the NDK build; sets COMM_WITH_TOOLS.
include(${CMAKE_CURRENT_LIST_DIR}/CommAndroid.cmake)

# The Android logger, wherever it lies: Debian keeps liblog in a private
# directory of its own (/usr/lib/<triplet>/android), so the library carries
# an RPATH to the directory it was found in; the NDK's is the platform's.
# musl has no liblog: the stand-in in platform/liblog_stub takes its place.
if(COMM_MUSL)
  set(COMM_LIBLOG liblog_stub)
  set(COMM_LIBLOG_INCLUDE ${PROJECT_SOURCE_DIR}/platform/liblog_stub/include)
  set(COMM_LIBLOG_DIR "")
  # The C++ sources need no C++ runtime; g++'s (built for glibc) stays out.
  set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
  set(CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "")
else()
  find_library(COMM_LIBLOG NAMES log PATH_SUFFIXES android REQUIRED)
  find_path(COMM_LIBLOG_INCLUDE NAMES android/log.h PATH_SUFFIXES android REQUIRED)
  get_filename_component(COMM_LIBLOG_DIR ${COMM_LIBLOG} DIRECTORY)
  if(ANDROID)
    set(COMM_LIBLOG_DIR "")  # the platform's own, found by the loader
  endif()
  # The tools take the log through the released logger API (Android 11).
  file(STRINGS ${COMM_LIBLOG_INCLUDE}/android/log.h comm_liblog_api REGEX "struct __android_log_message")
  if(NOT comm_liblog_api)
    message(FATAL_ERROR "${COMM_LIBLOG_INCLUDE}/android/log.h has no struct __android_log_message: "
                        "liblog 1:34 or later is needed (cmake/install-deps.sh installs it)")
  endif()
endif()

# The symbol version of every export. The SONAME carries no version (the
# Android convention); this node is the ABI version. Names added later go
# into a new node, LIBCOMMUNICATION_2, that inherits this one.
set(COMM_VERSION_NODE LIBCOMMUNICATION_1)

# What every shipped library (and every object library of its pieces) is
# built with: C++ without exceptions, RTTI or the C++ runtime, hidden by
# default, every symbol resolved at link time.
function(comm_library_flags target)
  target_compile_options(${target} PRIVATE ${COMM_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -fvisibility=hidden -fno-plt)
  target_link_options(${target} PRIVATE -Wl,--as-needed -static-libgcc -Wl,-z,relro,-z,now)
  if(NOT COMM_FUZZ)
    # clang leaves the sanitizer runtime out of shared libraries, so only
    # the g++ builds can insist that every symbol resolves at link time.
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  set_target_properties(${target} PROPERTIES
    # Linking with the C driver keeps libstdc++ out of NEEDED.
    LINKER_LANGUAGE C
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The shared library: comm_library_flags, exports from the version script
# alone. libcommunication.map.txt holds the names of cmake/exports.txt in
# the node COMM_VERSION_NODE (Soong links with the same file); the test
# android.version_script holds the two together.
function(comm_setup_library target)
  set(map ${PROJECT_SOURCE_DIR}/libcommunication.map.txt)
  comm_library_flags(${target})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    PRIVATE ${PROJECT_SOURCE_DIR} ${COMM_LIBLOG_INCLUDE})
  target_link_libraries(${target} PRIVATE ${COMM_LIBLOG})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_target_properties(${target} PROPERTIES
    LINK_DEPENDS ${map}
    BUILD_RPATH "${COMM_LIBLOG_DIR}")
endfunction()

# comm_sources(file...): adds library sources of the calling directory.
function(comm_sources)
  foreach(src IN LISTS ARGN)
    target_sources(communication PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endforeach()
endfunction()

# comm_shared_sources(file...): library sources of the calling directory
# that tests also call directly although the library hides them. Each is
# compiled once, with the library's flags, as an object library
# comm_<file name without extension> that both the library and those tests
# link.
function(comm_shared_sources)
  foreach(src IN LISTS ARGN)
    get_filename_component(piece ${src} NAME_WE)
    add_library(comm_${piece} OBJECT ${src})
    comm_library_flags(comm_${piece})
    target_include_directories(comm_${piece} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_sources(communication PRIVATE $<TARGET_OBJECTS:comm_${piece}>)
  endforeach()
endfunction()

# comm_program(name file... LIBS lib...): a test, fuzz or benchmark program
# against the library; the helpers below add what their kind needs.
function(comm_program name)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  add_executable(${name} ${P_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${COMM_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE communication ${P_LIBS})
endfunction()

if(COMM_BUILD_TESTS AND NOT COMM_FUZZ AND NOT COMM_MUSL)
  if(ANDROID)
    comm_ndk_gtest()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# Runs a GoogleTest executable whole for ctest: a run in which no test ran
# (every one skipped) is a skip, with the reasons its tests gave.
set(COMM_GTEST_WHOLE ${CMAKE_CURRENT_LIST_DIR}/gtest-whole.sh)

# comm_add_gtest_whole(test name [ARG...]): ctest runs the GoogleTest
# executable name whole as test, through COMM_GTEST_WHOLE (and the emulator
# of a cross build, which ctest adds only to a command that is a target).
function(comm_add_gtest_whole test name)
  add_test(NAME ${test} COMMAND ${COMM_GTEST_WHOLE} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}> ${ARGN})
  set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# comm_add_test(name SOURCES file... [LIBS lib...] [LABELS label...] [NO_DISCOVER] [REPEAT])
# One GoogleTest executable; its tests are listed for ctest when ctest runs
# (so cross builds do not run the emulator at build time). REPEAT: with
# COMM_REPEAT_TESTS, the whole executable also runs three times over in
# shuffled order, which shows tests that leave state behind. NO_DISCOVER
# and the repeated run take the executable whole (comm_add_gtest_whole).
function(comm_add_test name)
  cmake_parse_arguments(T "NO_DISCOVER;REPEAT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  comm_program(${name} ${T_SOURCES} LIBS GTest::gtest GTest::gtest_main ${T_LIBS})
  if(ANDROID AND NOT COMM_ANDROID_DEVICE)
    return()  # built only: no device to run it on
  endif()
  if(T_NO_DISCOVER)
    comm_add_gtest_whole(${name} ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_REPEAT AND COMM_REPEAT_TESTS)
    comm_add_gtest_whole(${name}.repeat ${name} --gtest_repeat=3 --gtest_shuffle)
    set_tests_properties(${name}.repeat PROPERTIES LABELS "repeat;${T_LABELS}")
  endif()
endfunction()

# comm_add_fuzzer(name SOURCES file... [LIBS lib...])
# A libFuzzer target; ctest runs it for COMM_FUZZ_SECONDS on a fresh corpus
# directory (seeded from fuzz/corpus/<name> when that exists).
function(comm_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  comm_program(${name} ${F_SOURCES} LIBS ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  set(seeds ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   ${PROJECT_SOURCE_DIR}/fuzz/run_fuzzer.sh $<TARGET_FILE:${name}>
                   ${COMM_FUZZ_SECONDS} ${corpus} ${seeds})
  # The run stops itself after COMM_FUZZ_SECONDS; the time-out only catches
  # a target that hangs, so it follows that time, with room for the start
  # (loading the corpus) and the final statistics.
  math(EXPR timeout "${COMM_FUZZ_SECONDS} + 120 + ${COMM_FUZZ_SECONDS} / 10")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
endfunction()

# comm_add_bench(name SOURCES file... [LIBS lib...])
# A Google Benchmark program against the library; run by hand, not by ctest.
function(comm_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  comm_program(${name} ${B_SOURCES} LIBS benchmark::benchmark ${B_LIBS})
endfunction()
