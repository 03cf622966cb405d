# Run by `cmake --install` (and CPack) before it copies anything: the files
# of the program's installation that the build makes, listed in
# <build>/install_files-<config>.cmake (cmake/Packaging.cmake), must all be
# there (a build of --target vorlan4 makes them all). Where one is missing,
# the installation stops with the list and the command that makes them.
# The Python module is installed where it was built (python/CMakeLists.txt).
if(CMAKE_INSTALL_COMPONENT AND NOT CMAKE_INSTALL_COMPONENT STREQUAL "vorlan4")
  return()
endif()
include("${vorlan4_build_folder}/install_files-${CMAKE_INSTALL_CONFIG_NAME}.cmake")
set(vorlan4_missing "")
foreach(file IN LISTS vorlan4_built_files)
  if(NOT EXISTS "${file}")
    list(APPEND vorlan4_missing "${file}")
  endif()
endforeach()
if(vorlan4_missing)
  list(JOIN vorlan4_missing "\n  " vorlan4_shown)
  message(FATAL_ERROR "vorlan4: nothing was installed: the build in ${vorlan4_build_folder} has not made\n"
                      "  ${vorlan4_shown}\n"
                      "`cmake --build ${vorlan4_build_folder} --target vorlan4` makes them.")
endif()
