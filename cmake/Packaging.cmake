# Installing the suite and packing the installer's payload.
#
# `cmake --install` lays the programmer out as a self-contained application folder,
# ${HALVON_APP_DIR} (set beside the install rules of the programs): both programs, HalvonHelp/,
# the cable's udev rule and the uninstaller. The programs look for their help page in the folder
# of their own resolved executable, so the links in bin lead them back here. The desktop menu gets
# an entry and the icon in the hicolor theme. CPack packs the same tree as a relocatable archive
# that the installer on the medium (res/installer/setup) unpacks into its prefix.

set(HALVON_INSTALLER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../res/installer)
cmake_path(NORMAL_PATH HALVON_INSTALLER_SOURCES)

# bin holds relative links into the application folder, so the tree can move as a whole. They are
# made once in the build tree; installing a link copies the link, not its (absent) target.
cmake_path(RELATIVE_PATH HALVON_APP_DIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
           OUTPUT_VARIABLE halvon_bin_to_app)
set(halvon_link_dir ${CMAKE_CURRENT_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${halvon_link_dir})
foreach(program halvon-siren-programmer halvon-siren)
  file(CREATE_LINK ${halvon_bin_to_app}/${program} ${halvon_link_dir}/${program} SYMBOLIC)
  install(FILES ${halvon_link_dir}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES res/60-halvon-cable.rules DESTINATION ${HALVON_APP_DIR})
install(PROGRAMS ${HALVON_INSTALLER_SOURCES}/uninstall DESTINATION ${HALVON_APP_DIR})

install(FILES ${HALVON_INSTALLER_SOURCES}/halvon-siren-programmer.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
foreach(size 16 32 48 64 128 256)
  install(FILES res/images/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME halvon-siren-programmer.png)
endforeach()

# The payload: a plain archive of the installed tree, paths relative to the prefix, with its
# checksum so that the installer can refuse a damaged medium.
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME halvon-siren)
set(CPACK_PACKAGE_VENDOR Halvon)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Halvon Siren Programmer and halvon-siren: programming Halvon Torvi voice sirens")
set(CPACK_PACKAGE_FILE_NAME halvon-siren-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
