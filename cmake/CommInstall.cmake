# Install rules, the CMake package, the pkg-config file and the Debian package.
#   cmake --install build/release --prefix "$HOME/.local"
#   cpack --config build/release/CPackConfig.cmake -G DEB
include(CMakePackageConfigHelpers)

# The generic header names (safe_mem.h ...) get a folder of their own.
set(COMM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/communication)
set(COMM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/communication)
target_include_directories(communication PUBLIC $<INSTALL_INTERFACE:${COMM_INSTALL_INCLUDEDIR}>)

# Installed binaries find our libraries through $ORIGIN, so the tree works
# wherever it is put, and liblog in the folder the build found it in (Debian
# keeps it in a private one); a folder the loader searches anyway is left out.
file(RELATIVE_PATH comm_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(comm_lib_rpath "$ORIGIN")
set(comm_bin_rpath "$ORIGIN/${comm_bin_to_lib}")
get_filename_component(comm_liblog_dir ${COMM_LIBLOG} DIRECTORY)
if(NOT comm_liblog_dir IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
  list(APPEND comm_lib_rpath ${comm_liblog_dir})
  list(APPEND comm_bin_rpath ${comm_liblog_dir})
endif()
set_target_properties(communication PROPERTIES INSTALL_RPATH "${comm_lib_rpath}")
set_target_properties(commcmd commsim PROPERTIES INSTALL_RPATH "${comm_bin_rpath}")

# communication::log: for a program that calls liblog itself (to quiet or
# redirect the library's log): liblog and, where it lies in a private folder
# (Debian's), that folder for the link and as an RPATH. The library alone
# needs none of it; its own dependency on liblog is its NEEDED entry.
add_library(communication_log INTERFACE)
add_library(communication::log ALIAS communication_log)
set_target_properties(communication_log PROPERTIES EXPORT_NAME log)
target_link_libraries(communication_log INTERFACE ${COMM_LIBLOG})
if(NOT COMM_LIBLOG_INCLUDE IN_LIST CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES)
  target_include_directories(communication_log INTERFACE ${COMM_LIBLOG_INCLUDE})
endif()
set(COMM_PC_LOG_LIBS "-llog")
if(COMM_LIBLOG_DIR AND NOT COMM_LIBLOG_DIR IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
  target_link_options(communication_log INTERFACE "LINKER:-rpath,${COMM_LIBLOG_DIR}")
  set(COMM_PC_LOG_LIBS "-L${COMM_LIBLOG_DIR} -Wl,-rpath,${COMM_LIBLOG_DIR} -llog")
endif()
set(COMM_PC_LOG_CFLAGS "")
if(NOT COMM_LIBLOG_INCLUDE IN_LIST CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES)
  set(COMM_PC_LOG_CFLAGS "-I${COMM_LIBLOG_INCLUDE}")
endif()

install(TARGETS communication readfile communication_log EXPORT communicationTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/safe_mem.h ${PROJECT_SOURCE_DIR}/include/safe_format.h
              ${PROJECT_SOURCE_DIR}/include/communication.h
        DESTINATION ${COMM_INSTALL_INCLUDEDIR})
install(TARGETS commcmd commsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Named here, not CMAKE_INSTALL_DOCDIR: a parent project's value would be
# its own folder, and its own copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/communication
        RENAME copyright)

# CMake package: communication::communication (and communication::readfile,
# which it needs at run time) and communication::log, usable by any 1.x
# request.
install(EXPORT communicationTargets NAMESPACE communication:: DESTINATION ${COMM_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/communicationConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/communicationConfig.cmake
                              INSTALL_DESTINATION ${COMM_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/communicationConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/communicationConfig.cmake
              ${PROJECT_BINARY_DIR}/communicationConfigVersion.cmake
        DESTINATION ${COMM_INSTALL_CMAKEDIR})

# pkg-config file, relative to its own folder when the install folders are.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(COMM_PC_PREFIX "")
  set(COMM_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(COMM_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR}/communication)
else()
  file(RELATIVE_PATH COMM_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" COMM_PC_PREFIX "${COMM_PC_PREFIX}")
  set(COMM_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(COMM_PC_INCLUDEDIR "\${prefix}/${COMM_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/communication.pc.in ${PROJECT_BINARY_DIR}/communication.pc @ONLY)
# communication-log.pc: what communication::log gives, for pkg-config.
configure_file(${CMAKE_CURRENT_LIST_DIR}/communication-log.pc.in ${PROJECT_BINARY_DIR}/communication-log.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/communication.pc ${PROJECT_BINARY_DIR}/communication-log.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Debian package of the install tree; its Depends come from dpkg-shlibdeps.
# Only the top-level project packages: a parent project has its own.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(COMM_PACKAGE_CONTACT "libcommunication maintainers <communication@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT ${COMM_PACKAGE_CONTACT})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libreadfile.so comes with the package: dpkg-shlibdeps finds it in the
# staging folder (through $ORIGIN, and the folder given here) and asks no
# other package for it.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(NOT IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${CMAKE_INSTALL_LIBDIR})
endif()
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
