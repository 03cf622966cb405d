# Read by CPack for each generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # Stripped, as Debian's binary packages are (the archives keep the symbols).
  set(CPACK_STRIP_FILES ON)
  # Each package's description is its component's, summary line included;
  # CPack would put the project's summary before it.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
