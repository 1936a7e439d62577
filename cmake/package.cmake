# What only a whole installation holds (the man page, the README), and the
# packages scripts/package makes from an installation: a Debian package on
# Linux, configured with the prefix /usr so that the library folder is the
# distribution's (lib/x86_64-linux-gnu, the module in its pkcs11/); a zip
# from the Windows build.
if(TARGET ferrandel-tool AND NOT WIN32)
  # Compressed, as man pages in a Debian package are; -n keeps no time stamp.
  set(FERRANDEL_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/ferrandel.1.gz)
  add_custom_command(OUTPUT ${FERRANDEL_MAN_PAGE}
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/tools/ferrandel.1 > ${FERRANDEL_MAN_PAGE}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/ferrandel.1 VERBATIM)
  add_custom_target(ferrandel-man-page ALL DEPENDS ${FERRANDEL_MAN_PAGE})
  install(FILES ${FERRANDEL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ferrandel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ferrandel")
set(CPACK_PACKAGE_CONTACT "ferrandel developers <ferrandel@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual smart card: token driver, PKCS#11 module and command-line tool")
set(CPACK_PACKAGE_DESCRIPTION "A virtual smart card whose whole contents live in one token file:\n\
the token driver libferrandel.so and its utility library libzev2.so, the\n\
PKCS#11 module libferrandel-pkcs11.so registered with p11-kit, so that\n\
GnuTLS, OpenSSL, OpenSSH and NSS programs find it, the ferrandel tool, and\n\
the headers, pkg-config file and CMake package hosts build against.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ferrandel-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
  # Depends from the libraries the binaries link (dpkg-shlibdeps), and a
  # shlibs file and ldconfig trigger for the two libraries of our own.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # p11-kit reads the module file; the clients are what users run.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "p11-kit, p11-kit-modules")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "opensc, gnutls-bin, openssh-client, libengine-pkcs11-openssl")
endif()
include(CPack)
