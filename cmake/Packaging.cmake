# `cmake --build <dir> --target package` makes the distribution: the
# executable, the README with its pages (docs/) and the sample drive
# (examples/drive-d, the folder that stands for drive D:). For Windows (the cross build of
# cmake/mingw-w64-x86_64.cmake) a ZIP, vorlan4-<version>-win64.zip, whose
# vorlan4.exe needs nothing installed; elsewhere a tar.gz, and on a Debian
# system, in a build configured with -DCMAKE_INSTALL_PREFIX=/usr, the Debian
# packages vorlan4_<version>_<arch>.deb and python3-vorlan4_<version>_<arch>.deb
# (`cpack -G DEB` in the build folder makes just those).
# On Windows beside bin\ in the ZIP's folder; elsewhere with the documentation,
# the sample drive among the examples.
if(WIN32)
  set(VORLAN4_DOC_DESTINATION .)
  set(VORLAN4_EXAMPLES_DESTINATION .)
else()
  set(VORLAN4_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(VORLAN4_EXAMPLES_DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  add_subdirectory(packaging)
endif()

# The files of this build that the program's installation copies, for
# cmake/InstallCheck.cmake.
set(built_files $<TARGET_FILE:vorlan4> ${VORLAN4_BUILT_INSTALL_FILES})
foreach(target vorlan4_pictures vorlan4-plot)
  if(TARGET ${target})
    list(APPEND built_files $<TARGET_FILE:${target}>)
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install_files-$<CONFIG>.cmake
     CONTENT "set(vorlan4_built_files \"${built_files}\")\n")

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VORLAN4_DOC_DESTINATION})
# The pages the README links to, beside it as in the sources, so that its
# links hold in the installed copy too.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VORLAN4_DOC_DESTINATION}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.svg")
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md DESTINATION ${VORLAN4_DOC_DESTINATION}/examples)
# The licence's text: in the ZIP beside the README; on other systems it is
# in the copyright file (packaging/copyright, Debian's place for it).
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VORLAN4_DOC_DESTINATION})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/drive-d DESTINATION ${VORLAN4_EXAMPLES_DESTINATION}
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

# The Debian packages, made with CPack's DEB generator: it builds them from
# the install rules themselves, one package per install component (vorlan4:
# every rule without a component of its own; python: the Python module), so
# `cmake --install` and the packages cannot hold different files. Their
# Depends come from dpkg-shlibdeps over the files' ELF dependencies
# (CPACK_DEBIAN_PACKAGE_SHLIBDEPS); the program itself is static and needs
# nothing, vorlan4-plot and the drawing library need PLplot.
find_program(VORLAN4_DPKG_DEB dpkg-deb)
find_program(VORLAN4_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT WIN32 AND VORLAN4_DPKG_DEB AND VORLAN4_DPKG_SHLIBDEPS AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  get_cmake_property(install_components COMPONENTS)
  set(CPACK_COMPONENTS_ALL vorlan4)
  if("python" IN_LIST install_components)
    list(APPEND CPACK_COMPONENTS_ALL python)
    # Every Debian package has a folder of its own in /usr/share/doc; these
    # go into the Python package only, not into a whole `cmake --install`,
    # which has them in share/doc/vorlan4 already.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-vorlan4 COMPONENT python EXCLUDE_FROM_ALL)
  endif()
  # Debian's names of the target's processor.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(VORLAN4_DEBIAN_MAINTAINER "vorlan4 developers <vorlan4@example.org>" CACHE STRING
      "The Maintainer field of the Debian packages")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLAN4_DEBIAN_MAINTAINER}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The drawing library is loaded by vorlan4-plot at run time, not linked.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${VORLAN4_INSTALL_LIBDIR})
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # What differs from the other generators (stripping, the descriptions).
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake)

  set(CPACK_DEBIAN_VORLAN4_PACKAGE_NAME vorlan4)
  set(CPACK_COMPONENT_VORLAN4_DESCRIPTION
      "${PROJECT_DESCRIPTION}
vorlan4 reads a map file of up to 500 successive records of 64 integer
channels, either an activation-time map (AT) or an ST-T integral map (STT),
keeps the 60 leads and does a principal component analysis in single
precision: the contribution report of the 60 components on the console and a
score file with the shares of the first three components in every record,
bit for bit the same on every machine. It asks for the file in a dialogue, or
analyses many files at once in a batch; --export writes the full results as
CSV and --plot draws them as SVG, PDF or PNG pictures.")
  set(CPACK_DEBIAN_VORLAN4_PACKAGE_SUGGESTS bash-completion)
  # PLplot loads its Cairo devices (--plot-format pdf and png) as plug-ins,
  # which no ELF dependency shows; SVG needs none of them.
  set(CPACK_DEBIAN_VORLAN4_PACKAGE_RECOMMENDS plplot-driver-cairo)

  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vorlan4)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # vorlan4.table and vorlan4.dask's DataFrames need pandas, vorlan4.dask a
  # Dask cluster; the analysis needs neither.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pandas, python3-distributed")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "Python module of vorlan4, the PCA of 60-lead body surface maps
The vorlan4 module runs the exact analysis of vorlan4 from Python: the same
single-precision figures, bit for bit, as NumPy arrays, with the Python
threads running analyses side by side.")
  # What the module's ELF file links comes from dpkg-shlibdeps; what it needs
  # of Python is the interpreter its extension was built for (the version in
  # its file name), which no ELF dependency shows, and NumPy, which it imports.
  # The interpreter is the one the module was built for: one named in the
  # cache (-DPython3_EXECUTABLE=...), else Debian's.
  if(Python3_EXECUTABLE)
    set(python_interpreter ${Python3_EXECUTABLE})
  else()
    set(python_interpreter /usr/bin/python3)
  endif()
  execute_process(COMMAND ${python_interpreter} -c "import sys; print('%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE python_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(python_version MATCHES "^([0-9]+)\\.([0-9]+)$")
    math(EXPR python_next "${CMAKE_MATCH_2} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${python_version}~), python3 (<< ${CMAKE_MATCH_1}.${python_next}), python3-numpy")
  endif()
  message(STATUS "vorlan4: `cpack -G DEB` makes the Debian packages of: ${CPACK_COMPONENTS_ALL}")
elseif(NOT WIN32 AND VORLAN4_DPKG_DEB)
  message(STATUS "vorlan4: configure with -DCMAKE_INSTALL_PREFIX=/usr for the Debian packages")
endif()
include(CPack)
