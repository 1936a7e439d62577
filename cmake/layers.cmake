# ferrandel_layer(TARGET FOLDER [SUBFOLDERS name...] [EXCLUDE file...]
# [LINKS target...]): the folder's sources (and those of the subfolders
# named, less the files excluded) as a static library that links only the
# layers named, and beside it a check that the layer needs nothing else:
# the library linked whole into a shared object that may leave no symbol
# undefined. A file that calls into a layer above its own fails that link.
function(ferrandel_layer target folder)
  cmake_parse_arguments(LAYER "" "" "SUBFOLDERS;EXCLUDE;LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(subfolder IN LISTS LAYER_SUBFOLDERS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/${subfolder}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  foreach(excluded IN LISTS LAYER_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
  if(NOT FERRANDEL_FUZZ)
    set(empty ${CMAKE_BINARY_DIR}/layer_check_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// The layer checks link a whole layer and nothing of their own.\n")
    endif()
    add_library(${target}_check SHARED ${empty})
    target_link_libraries(${target}_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
    target_link_options(${target}_check PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
