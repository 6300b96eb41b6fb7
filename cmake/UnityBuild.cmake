# Unity builds of the test programs. The test files of one folder (one layer of the core, say) are
# compiled together, in chunks of at most ZUMBREL_UNITY_CHUNK files: the templates they all use
# (GoogleTest's, the JSON library's, our records') are then instantiated and optimised once per
# chunk instead of once per file. Grouping by folder keeps a new file from moving files of other
# folders into other chunks.
#
# In a unity build the anonymous namespaces of a chunk's files are one namespace, so two files of a
# folder that each define a helper of the same name (`at`, `FakeInspector`) cannot share a chunk:
# such a file is named in SEPARATE and compiled on its own. -DCMAKE_UNITY_BUILD=OFF compiles every
# file on its own.

set(ZUMBREL_UNITY_CHUNK 8)

# zumbrel_unity_build(<target> BASE <folder> [SEPARATE <file relative to BASE>...])
function(zumbrel_unity_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BASE" "SEPARATE")
  if(DEFINED CMAKE_UNITY_BUILD AND NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)

  # The files of each folder under BASE, in their (sorted) order; files elsewhere stay on their own.
  get_target_property(sources ${target} SOURCES)
  set(folders "")
  foreach(source IN LISTS sources)
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${arg_BASE}" OUTPUT_VARIABLE relative)
    if(relative MATCHES "^\\.\\./" OR relative IN_LIST arg_SEPARATE)
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" folder "${relative}")
    if(folder STREQUAL relative)
      set(folder "top")
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" folder)
    list(APPEND folders ${folder})
    list(APPEND files_${folder} "${source}")
  endforeach()
  list(REMOVE_DUPLICATES folders)

  # Each folder in chunks of nearly equal size.
  foreach(folder IN LISTS folders)
    list(LENGTH files_${folder} count)
    math(EXPR chunks "(${count} + ${ZUMBREL_UNITY_CHUNK} - 1) / ${ZUMBREL_UNITY_CHUNK}")
    set(index 0)
    foreach(source IN LISTS files_${folder})
      math(EXPR chunk "${index} * ${chunks} / ${count}")
      set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${folder}_${chunk}")
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
endfunction()
