# vistrel_embed_resources(<target> <symbol> NAME <name> FILE <path> [NAME ... FILE ...])
# Compiles the files into <target> as byte arrays, with a null-terminated table
# `const embedded_resource <symbol>[]` (see common/embedded_resource.h) naming each.
function(vistrel_embed_resources target symbol)
  set(names)
  set(files)
  set(expect NAME)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "NAME" OR arg STREQUAL "FILE")
      set(expect ${arg})
    elseif(expect STREQUAL "NAME")
      list(APPEND names ${arg})
    else()
      get_filename_component(abs ${arg} ABSOLUTE)
      list(APPEND files ${abs})
    endif()
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DSYMBOL=${symbol}"
            "-DNAMES=${names}" "-DFILES=${files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_resources.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_resources.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
