# Fails when a source file includes a folder of a higher layer than its own, or catches an abort
# outside the binding.
#
# Run as: cmake -DSOURCE_ROOT=<src> -DLAYERS=a,b,c -P check_layers.cmake
# LAYERS lists the folders of SOURCE_ROOT, most basic first. A file in folder F may include
# "G/..." only when G is F or comes before F in the list. Every folder holding sources must be
# listed, and every include of a project file must name a listed folder.
#
# Aborts are for broken invariants: the binding's entry guard alone turns them into Python
# errors. Elsewhere a failure that a caller decides on is a returned result (std::optional,
# Result<T>), so no file outside the binding catches Abort.
set(abort_catching_layer "binding")

if(NOT SOURCE_ROOT OR NOT LAYERS)
  message(FATAL_ERROR "check_layers.cmake needs SOURCE_ROOT and LAYERS")
endif()
get_filename_component(SOURCE_ROOT "${SOURCE_ROOT}" ABSOLUTE)
string(REPLACE "," ";" layers "${LAYERS}")

# The rank of a folder path ("spec/json"), or -1.
function(layer_rank folder out)
  list(FIND layers "${folder}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The deepest listed folder that holds a path: "spec/json/reader.h" -> "spec/json".
function(layer_of path out)
  get_filename_component(folder "${path}" DIRECTORY)
  set(found "")
  while(folder)
    list(FIND layers "${folder}" rank)
    if(NOT rank EQUAL -1)
      set(found "${folder}")
      break()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(problems "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.cpp")
foreach(file IN LISTS files)
  layer_of("${file}" own)
  if(own STREQUAL "")
    string(APPEND problems "  ${file}: its folder is not a layer\n")
    continue()
  endif()
  layer_rank("${own}" own_rank)
  if(NOT own STREQUAL abort_catching_layer)
    file(STRINGS "${SOURCE_ROOT}/${file}" catches REGEX "catch[ \t]*\\([ \t]*(const[ \t]+)?(tarnix::)?Abort[^A-Za-z0-9_]")
    foreach(line IN LISTS catches)
      string(STRIP "${line}" line)
      string(APPEND problems "  ${file} catches an abort: ${line}\n")
    endforeach()
  endif()
  file(STRINGS "${SOURCE_ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
    layer_of("${target}" target_layer)
    if(target_layer STREQUAL "")
      string(APPEND problems "  ${file}: includes \"${target}\", which lies in no layer\n")
      continue()
    endif()
    layer_rank("${target_layer}" target_rank)
    if(target_rank GREATER own_rank)
      string(APPEND problems
        "  ${file} (layer ${own}, rank ${own_rank}) includes \"${target}\" (layer ${target_layer}, rank ${target_rank})\n")
    elseif(target_rank EQUAL own_rank AND NOT target_layer STREQUAL own)
      string(APPEND problems "  ${file}: includes \"${target}\" of a layer of equal rank\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes against the layer order (${LAYERS}), or aborts caught outside ${abort_catching_layer}:\n${problems}")
endif()
list(LENGTH files count)
message(STATUS "Layer order holds in ${count} files; aborts are caught in ${abort_catching_layer} only")
