# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
#
# The archive, the installer's payload, stays as it always was: the tree of `cmake --install`,
# relative to its prefix. The Debian packages install under /usr, one package per component group
# (the tool, the window), with the components that only the packages hold.
if(CPACK_GENERATOR STREQUAL "DEB")
  # The udev rule's destination is absolute; DESTDIR keeps it inside the package's tree, and with
  # DESTDIR the prefix is CPACK_INSTALL_PREFIX.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL siren siren-deb programmer programmer-deb)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # Each package's first description line is its own synopsis, not the archive's summary.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  # apt checks a package itself; the checksum file beside the archive is for the medium's setup.
  unset(CPACK_PACKAGE_CHECKSUM)
endif()
