# The libraries of the program, each declared once with vorlan4_library in
# the folder of the same name: folder = target = layer. The include matrix of
# the layers is checked by the test include_matrix (tests/include_matrix.cmake).
#
# vorlan4_library(NAME [INTERFACE] [SOURCES file...] [X86_SOURCES file...]
#                 [PUBLIC item...] [PRIVATE item...])
#
# declares the static library NAME from SOURCES, with X86_SOURCES (the vector
# kernels, the files named *_x86) only for an x86-64 target, linked with the
# PUBLIC and PRIVATE items; INTERFACE declares a library of headers only.
# Every library publishes the project root as its include path: the includes
# name the folder of the layer ("driver/tables.h").
#
# Beside each static library stands its position-independent twin NAME_pic,
# built only when something links it (the Python module, a shared object):
# the same sources, with the settings of NAME (include paths, definitions and
# compile options, read from NAME's properties, so that what is added to NAME
# later holds for the twin as well) and the same links, each library of the
# project replaced by its twin. The program, a static PIE, keeps its own
# copies (thread-local tables reached without a call there, which would make
# the compiler save the vector registers around it); in the twins calls
# within the module still go straight to their functions, and every
# thread-local table is the module's own (one call for the module's
# thread-local block where a function needs one, not one for each table).
function(vorlan4_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INTERFACE" "" "SOURCES;X86_SOURCES;PUBLIC;PRIVATE")
  if(arg_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${arg_PUBLIC})
    return()
  endif()
  set(sources ${arg_SOURCES})
  if(VORLAN4_X86_64)
    list(APPEND sources ${arg_X86_SOURCES})
  endif()
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  vorlan4_target_options(${name})

  add_library(${name}_pic STATIC EXCLUDE_FROM_ALL ${sources})
  set_target_properties(${name}_pic PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  foreach(scope PRIVATE PUBLIC)
    set(property "")
    if(scope STREQUAL "PUBLIC")
      set(property INTERFACE_)
    endif()
    target_include_directories(${name}_pic ${scope} $<TARGET_PROPERTY:${name},${property}INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name}_pic ${scope} $<TARGET_PROPERTY:${name},${property}COMPILE_DEFINITIONS>)
  endforeach()
  target_compile_options(${name}_pic PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name}_pic PRIVATE -fno-semantic-interposition -ftls-model=local-dynamic)
  endif()
  get_property(twinned GLOBAL PROPERTY VORLAN4_TWINNED_LIBRARIES)
  foreach(scope PUBLIC PRIVATE)
    set(links "")
    foreach(item IN LISTS arg_${scope})
      if(item IN_LIST twinned)
        list(APPEND links ${item}_pic)
      else()
        list(APPEND links ${item})
      endif()
    endforeach()
    target_link_libraries(${name}_pic ${scope} ${links})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VORLAN4_TWINNED_LIBRARIES ${name})
endfunction()
