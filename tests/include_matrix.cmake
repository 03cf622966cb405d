# The include matrix of the layers: each folder of the program (= its library)
# includes headers of its own folder and of the folders allowed below, and of
# no other; only textio/ and host/ reach the platform layer, and the drawing
# module for its helper processes. An include the matrix does not allow, or
# one that does not name its folder, fails.
#
#   cmake -DSOURCE_DIR=<tree> -P tests/include_matrix.cmake
#
cmake_minimum_required(VERSION 3.25)

# The layers, lowest first (docs/development.md, "Layout"):
set(allowed_isa "")
set(allowed_arith "")
set(allowed_platform "")
set(allowed_eigen isa arith)
set(allowed_textio platform isa)
set(allowed_host textio platform)
set(allowed_driver textio eigen isa arith)
# The drawing module is linked on its own: it reads the results' tables as
# its caller lays them out, starts its helper processes through platform/,
# and uses nothing else of the program.
set(allowed_pictures driver platform)
set(allowed_results pictures driver host textio eigen isa arith)
set(allowed_app results pictures driver host textio eigen isa arith)
# The Python module, a door: the C++ entry (app/analysis.h) and what a
# finished run hands out.
set(allowed_python app results)

set(layers isa arith platform eigen textio host driver pictures results app python)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "include_matrix: give -DSOURCE_DIR=<the sources>")
endif()
set(faults 0)
set(checked 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      string(FIND "${header}" "/" slash)
      if(slash EQUAL -1)
        message("include_matrix: ${source} includes ${header}, which names no folder")
        math(EXPR faults "${faults} + 1")
        continue()
      endif()
      string(SUBSTRING "${header}" 0 ${slash} folder)
      if(folder STREQUAL layer)
        continue()
      endif()
      if(NOT folder IN_LIST layers)
        message("include_matrix: ${source} includes ${header}, of no layer")
        math(EXPR faults "${faults} + 1")
      elseif(NOT folder IN_LIST allowed_${layer})
        list(JOIN allowed_${layer} "/, " others)
        if(others STREQUAL "")
          set(others "nothing else")
        else()
          set(others "${others}/")
        endif()
        message("include_matrix: ${source} includes ${header}: ${layer}/ may include only "
                "${layer}/ and ${others}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "include_matrix: no sources under ${SOURCE_DIR}")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "include_matrix: ${faults} includes break the matrix (${checked} files)")
endif()
message("include_matrix: ${checked} files, every include allowed")
