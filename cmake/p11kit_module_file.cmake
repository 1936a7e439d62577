# Runs at install time, after the module is installed: writes the p11-kit
# module file that names the module by its path under the prefix given then
# (cmake --install --prefix), not at configure time.
#
# The file goes beside the installation, in the prefix's p11-kit modules
# folder, which is p11-kit's own under /usr (and so in the Debian package).
# Under any other prefix p11-kit never reads that folder: an installation
# into the real system (no DESTDIR) also registers the module where p11-kit
# looks for whoever installs it, /etc/pkcs11/modules for root, else the
# user's ~/.config/pkcs11/modules. Every file written is in the install
# manifest, so removing what the manifest lists leaves no module file.
#
# Set before: FERRANDEL_MODULE_PATH (below the prefix), FERRANDEL_MODULE_FILE_DIR
# (below the prefix), FERRANDEL_P11KIT_CONFIGS (p11-kit's own folder),
# FERRANDEL_MODULE_FILE_STAGING (a scratch file in the build folder).
file(WRITE "${FERRANDEL_MODULE_FILE_STAGING}"
  "# The ferrandel virtual smart card, for p11-kit-aware programs.\n"
  "module: ${CMAKE_INSTALL_PREFIX}/${FERRANDEL_MODULE_PATH}\n")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${FERRANDEL_MODULE_FILE_DIR}" TYPE FILE
  FILES "${FERRANDEL_MODULE_FILE_STAGING}")

cmake_path(SET ferrandel_prefix_folder NORMALIZE "${CMAKE_INSTALL_PREFIX}/${FERRANDEL_MODULE_FILE_DIR}/")
cmake_path(SET ferrandel_p11kit_folder NORMALIZE "${FERRANDEL_P11KIT_CONFIGS}/")
if("$ENV{DESTDIR}" STREQUAL "" AND NOT ferrandel_prefix_folder STREQUAL ferrandel_p11kit_folder)
  execute_process(COMMAND id -u OUTPUT_VARIABLE ferrandel_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(ferrandel_uid STREQUAL "0")
    set(ferrandel_registration /etc/pkcs11/modules)
  elseif(NOT "$ENV{HOME}" STREQUAL "")
    set(ferrandel_registration "$ENV{HOME}/.config/pkcs11/modules")
  endif()
  if(ferrandel_registration)
    message(STATUS "Registering the module with p11-kit: ${ferrandel_registration}/ferrandel.module")
    file(INSTALL DESTINATION "${ferrandel_registration}" TYPE FILE FILES "${FERRANDEL_MODULE_FILE_STAGING}")
  endif()
endif()
