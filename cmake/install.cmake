# What an installation holds for a host: the two libraries, the public
# headers under include/ferrandel/, a pkg-config file and a CMake package.
#
#   pkg-config --cflags --libs ferrandel          the headers, and libzev2
#   pkg-config --variable=driver ferrandel        the driver to load at run time
#   find_package(ferrandel)                       ferrandel::zev2, ferrandel::ferrandel
include(CMakePackageConfigHelpers)

set(FERRANDEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ferrandel)

install(TARGETS zev2 ferrandel EXPORT ferrandelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES util/zev2.h util/secure_allocator.h util/library_export.h driver/ferrandel.h
  DESTINATION ${FERRANDEL_INCLUDE_SUBDIR})

install(EXPORT ferrandelTargets NAMESPACE ferrandel:: DESTINATION ${FERRANDEL_CMAKE_DIR})
configure_package_config_file(cmake/ferrandelConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/ferrandelConfig.cmake
  INSTALL_DESTINATION ${FERRANDEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ferrandelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ferrandelConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ferrandelConfigVersion.cmake
  DESTINATION ${FERRANDEL_CMAKE_DIR})

# The pkg-config file names its folders below one prefix, which a user may
# override (pkg-config --define-prefix). It names the driver by its soname,
# which a DLL has not: Windows hosts use the CMake package.
if(NOT WIN32)
  configure_file(cmake/ferrandel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ferrandel.pc.configured @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ferrandel.pc
    INPUT ${CMAKE_CURRENT_BINARY_DIR}/ferrandel.pc.configured)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ferrandel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
