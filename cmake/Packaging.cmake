# Installing the suite, packing the installer's payload and the Debian packages.
#
# `cmake --install` lays the programmer out as a self-contained application folder,
# ${HALVON_APP_DIR} (set beside the install rules of the programs): both programs, HalvonHelp/,
# the cable's udev rule and the uninstaller. The programs look for their help page in the folder
# of their own resolved executable, so the links in bin lead them back here. The desktop menu gets
# an entry and the icon in the hicolor theme, `man` the manual pages, bash the tool's completion.
# CPack packs the same tree as a relocatable archive that the installer on the medium
# (res/installer/setup) unpacks into its prefix.
#
# `cpack -G DEB` makes two packages under /usr instead (cmake/CPackGenerators.cmake):
# halvon-siren, the Qt-free tool with the udev rule in /lib/udev/rules.d, and
# halvon-siren-programmer, the window, which depends on it. The components say which file goes
# where: "siren" and "programmer" are both, "medium" is only the installer's (the uninstaller and
# the rule it copies into /etc), and the EXCLUDE_FROM_ALL components "siren-deb" and
# "programmer-deb" are only the packages' (the rule in its system place, copyright, changelog),
# so neither `cmake --install` nor the archive ever writes to /lib.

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
endforeach()
install(FILES ${halvon_link_dir}/halvon-siren DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT siren)
install(FILES ${halvon_link_dir}/halvon-siren-programmer DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT programmer)

install(FILES res/60-halvon-cable.rules DESTINATION ${HALVON_APP_DIR} COMPONENT medium)
install(PROGRAMS ${HALVON_INSTALLER_SOURCES}/uninstall DESTINATION ${HALVON_APP_DIR}
        COMPONENT medium)

install(FILES ${HALVON_INSTALLER_SOURCES}/halvon-siren-programmer.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT programmer)
foreach(size 16 32 48 64 128 256)
  install(FILES res/images/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME halvon-siren-programmer.png COMPONENT programmer)
endforeach()

# Manual pages go compressed (gzip -n: no name or time in the header, so builds are repeatable).
# halvon-autorun.1 stays in the sources: the launcher lives only on the medium, never installed.
set(halvon_man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
set(halvon_generated_docs)
foreach(page halvon-siren.1 halvon-siren-programmer.1)
  add_custom_command(OUTPUT ${halvon_man_dir}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${halvon_man_dir}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page} > ${halvon_man_dir}/${page}.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND halvon_generated_docs ${halvon_man_dir}/${page}.gz)
endforeach()
install(FILES ${halvon_man_dir}/halvon-siren.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT siren)
install(FILES ${halvon_man_dir}/halvon-siren-programmer.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programmer)
# bash-completion loads it by the command's name from share/bash-completion/completions of /usr,
# and of ~/.local for an installation of one user.
install(FILES res/bash-completion/halvon-siren
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT siren)

# --- What only the Debian packages hold ----------------------------------------------------------

set(HALVON_PACKAGE_MAINTAINER
    "Halvon siren programming suite developers <siren-developers@halvon.example>"
    CACHE STRING "Maintainer of the Debian packages: name <address>")
set(halvon_deb_packages halvon-siren halvon-siren-programmer)
set(halvon_deb_components siren-deb programmer-deb)
foreach(HALVON_DEB_PACKAGE component IN ZIP_LISTS halvon_deb_packages halvon_deb_components)
  set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/debian/${HALVON_DEB_PACKAGE})
  configure_file(res/debian/changelog.in ${doc_dir}/changelog @ONLY)
  add_custom_command(OUTPUT ${doc_dir}/changelog.gz
    COMMAND gzip -9n -c ${doc_dir}/changelog > ${doc_dir}/changelog.gz
    DEPENDS ${doc_dir}/changelog VERBATIM)
  list(APPEND halvon_generated_docs ${doc_dir}/changelog.gz)
  install(FILES res/debian/copyright ${doc_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${HALVON_DEB_PACKAGE}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
add_custom_target(halvon_docs ALL DEPENDS ${halvon_generated_docs})
# The system's place for a packaged rule: /etc/udev/rules.d is the administrator's.
install(FILES res/60-halvon-cable.rules DESTINATION /lib/udev/rules.d
        COMPONENT siren-deb EXCLUDE_FROM_ALL)
install(FILES res/debian/halvon-siren.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME halvon-siren COMPONENT siren-deb EXCLUDE_FROM_ALL)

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
# The archive holds what `cmake --install` installs; cpack -G DEB chooses its own components.
set(CPACK_COMPONENTS_ALL siren programmer medium)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackGenerators.cmake)

# The Debian packages, read by cmake/CPackGenerators.cmake when the generator is DEB.
set(CPACK_PACKAGE_CONTACT "${HALVON_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_SIREN_PACKAGE_NAME halvon-siren)
# The speech engine is loaded by name when a text is spoken, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_SIREN_PACKAGE_DEPENDS libespeak-ng1)
set(CPACK_DEBIAN_SIREN_DESCRIPTION
    "command-line programmer for Halvon Torvi voice sirens
halvon-siren builds the flash image of a Halvon Torvi voice siren from up to
seven WAV recordings with a siren tone, beacon and volume for each, and writes
it through an FTDI FT2232C USB cable into the siren's SPI flash, verifying it.
It also copies a siren's flash into a file and back, compares a siren with a
file, updates the siren's firmware from an Intel HEX file and shows what an
image holds; several sirens can be written at once. A simulated siren stands
in when no cable is there.

The package holds the udev rule that gives the user at the machine's seat, and
the group plugdev, access to the cable.")
set(CPACK_DEBIAN_PROGRAMMER_PACKAGE_NAME halvon-siren-programmer)
# Qt loads its platform plugin at start, which dpkg-shlibdeps cannot see; the cable's udev rule
# comes with the tool's package.
set(CPACK_DEBIAN_PROGRAMMER_PACKAGE_DEPENDS
    "halvon-siren (= ${PROJECT_VERSION}), qt6-qpa-plugins")
# Help opens the help page in the desktop's browser through xdg-open.
set(CPACK_DEBIAN_PROGRAMMER_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PROGRAMMER_DESCRIPTION
    "window for programming Halvon Torvi voice sirens
Halvon Siren Programmer is the desktop window of the Halvon siren programming
suite: seven message slots, each with a WAV recording, siren tone, volume and
beacon; Program and Verify; the Siren Reader and Siren Writer; firmware updates
from Intel HEX files; and set-ups saved as configuration files. It writes the
siren's SPI flash through an FTDI FT2232C USB cable, and comes with its help
page, a menu entry and icons.")
include(CPack)
include(CPackComponent)
cpack_add_component_group(siren)
cpack_add_component_group(programmer)
cpack_add_component(siren GROUP siren)
cpack_add_component(siren-deb GROUP siren)
cpack_add_component(programmer GROUP programmer)
cpack_add_component(programmer-deb GROUP programmer)
cpack_add_component(medium)
