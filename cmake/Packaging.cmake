# `cmake --build <dir> --target package` makes the distribution: the
# executable, the README and the sample drive (examples/drive-d, the folder
# that stands for drive D:). For Windows (the cross build of
# cmake/mingw-w64-x86_64.cmake) a ZIP, vorlan4-<version>-win64.zip, whose
# vorlan4.exe needs nothing installed; elsewhere a tar.gz.
# On Windows beside bin\ in the ZIP's folder; elsewhere with the documentation.
if(WIN32)
  set(VORLAN4_DOC_DESTINATION .)
else()
  set(VORLAN4_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VORLAN4_DOC_DESTINATION})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/drive-d DESTINATION ${VORLAN4_DOC_DESTINATION}
        PATTERN ".git*" EXCLUDE PATTERN "*.pct" EXCLUDE PATTERN "*.pcs" EXCLUDE)

set(CPACK_PACKAGE_NAME vorlan4)
set(CPACK_PACKAGE_VENDOR vorlan4)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME "vorlan4-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
