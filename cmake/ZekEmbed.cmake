# zek_embed_resources(TARGET name [SYMBOL identifier] ENTRIES <resource name> <file> ... [DEPENDS target ...])
#
# Builds a static library `name` that holds the given files as an embedded-resource table:
# an array of zek::CEmbeddedResourceEntry {blob, name}, ended by a null entry, each blob the
# file's byte count as a little-endian u32 followed by its bytes. The table's symbol is
# SYMBOL (default zekEmbeddedResources); whoever uses it declares it and hands it on (a module's entry
# to its start-up through CModuleRegistration, a test to zek::registerEmbeddedResources). Resource names are kept exactly as given (for example
# "../../../Gfx/Imagesets/knob4.is"); relative file paths are taken from the calling directory.
# The table is regenerated when a file changes. Files made at build time by targets of other
# directories (compiled data sets) name those targets in DEPENDS.
function(zek_embed_resources)
  cmake_parse_arguments(E "" "TARGET;SYMBOL" "ENTRIES;DEPENDS" ${ARGN})
  if(NOT E_TARGET)
    message(FATAL_ERROR "zek_embed_resources: TARGET is required")
  endif()
  if(NOT E_SYMBOL)
    set(E_SYMBOL zekEmbeddedResources)
  endif()
  list(LENGTH E_ENTRIES n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "zek_embed_resources(${E_TARGET}): ENTRIES must be pairs of <resource name> <file>")
  endif()

  set(args)
  set(files)
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET E_ENTRIES ${i} name)
      list(GET E_ENTRIES ${j} file)
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND args "${name}" "${file}")
      list(APPEND files "${file}")
    endforeach()
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_table.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND zek_embed ${out} ${E_SYMBOL} ${args}
    DEPENDS zek_embed ${files} ${E_DEPENDS}
    COMMENT "Embedding resources of ${E_TARGET}"
    VERBATIM)
  add_library(${E_TARGET} STATIC ${out})
  target_link_libraries(${E_TARGET} PUBLIC zek_files)
  if(E_DEPENDS)
    add_dependencies(${E_TARGET} ${E_DEPENDS})
  endif()
endfunction()
