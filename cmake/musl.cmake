# Host build against musl, the second C library that stands in for bionic:
# C through musl-gcc; C++ through g++ (or, with -DCOMM_MUSL_CXX=clang++,
# through clang, whose checks are Android's) with musl's headers in place of
# glibc's behind libstdc++'s own (musl-gcc is C only). Used with
# -DCOMM_MUSL=ON.
set(COMM_MUSL_CXX g++ CACHE STRING "The C++ compiler of the musl build: g++ or clang++")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES COMM_MUSL_CXX)
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER ${COMM_MUSL_CXX})

# g++'s own include directories (libstdc++ and the compiler's), in g++'s
# order, then musl's; glibc's /usr/include is left out. clang takes
# libstdc++'s and its own in place of g++'s.
execute_process(COMMAND g++ -xc++ -E -v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE comm_gxx_search)
string(REGEX MATCH "search starts here:\n(.*)End of search list" comm_gxx_search "${comm_gxx_search}")
string(REPLACE "\n" ";" comm_gxx_search "${CMAKE_MATCH_1}")
set(comm_musl_cxx_flags -nostdinc)
foreach(dir IN LISTS comm_gxx_search)
  string(STRIP "${dir}" dir)
  if(dir MATCHES "/c\\+\\+/" OR (dir MATCHES "^/usr/lib/gcc/" AND NOT COMM_MUSL_CXX MATCHES "clang"))
    list(APPEND comm_musl_cxx_flags -isystem ${dir})
  endif()
endforeach()
if(COMM_MUSL_CXX MATCHES "clang")
  execute_process(COMMAND ${COMM_MUSL_CXX} -print-resource-dir
                  OUTPUT_VARIABLE comm_clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND comm_musl_cxx_flags -isystem ${comm_clang_resources}/include)
endif()
# libstdc++'s configuration headers test the glibc version with
# __GLIBC_PREREQ, which musl does not define: no glibc extras.
list(APPEND comm_musl_cxx_flags -isystem /usr/include/x86_64-linux-musl "'-D__GLIBC_PREREQ(major,minor)=0'")
list(JOIN comm_musl_cxx_flags " " CMAKE_CXX_FLAGS_INIT)
