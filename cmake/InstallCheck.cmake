# Run by `cmake --install` (and CPack) before it copies anything: the files
# that the build makes and the installation copies, listed for each install
# component in <build>/install_files-<config>.cmake (cmake/Packaging.cmake),
# must all be there. Where one is missing, the installation stops with the
# list and the command that makes them.
include("${vorlan4_build_folder}/install_files-${CMAKE_INSTALL_CONFIG_NAME}.cmake")
set(vorlan4_missing "")
foreach(component IN LISTS vorlan4_install_components)
  if(CMAKE_INSTALL_COMPONENT AND NOT CMAKE_INSTALL_COMPONENT STREQUAL component)
    continue()
  endif()
  foreach(file IN LISTS vorlan4_built_${component})
    if(NOT EXISTS "${file}")
      list(APPEND vorlan4_missing "${file}")
    endif()
  endforeach()
endforeach()
if(vorlan4_missing)
  list(JOIN vorlan4_missing "\n  " vorlan4_shown)
  message(FATAL_ERROR "vorlan4: nothing was installed: the build in ${vorlan4_build_folder} has not made\n"
                      "  ${vorlan4_shown}\n"
                      "`cmake --build ${vorlan4_build_folder}` makes them (a build of --target vorlan4 makes the "
                      "program and its drawing library alone).")
endif()
