# tessera_text_tables(<target> DIR <folder> SYMBOL <name>)
#
# Builds a program's text tables into it: every "<program>.<language>.txt" file of the
# folder becomes one language, so a language is added by adding a file. The generated
# source defines `const platform::EmbeddedTable <name>[]` and `const int <name>Count`
# (platform/text_table.h), which the program hands to its TextTable.
function(tessera_text_tables target)
  cmake_parse_arguments(ARG "" "DIR;SYMBOL" "" ${ARGN})
  file(GLOB tables CONFIGURE_DEPENDS ${ARG_DIR}/*.txt)
  list(SORT tables)
  set(body "")
  set(count 0)
  foreach(table IN LISTS tables)
    get_filename_component(name ${table} NAME)
    string(REGEX REPLACE "^[^.]+\\.(.+)\\.txt$" "\\1" language "${name}")
    file(READ ${table} content)
    string(APPEND body "    {\"${language}\", R\"tessera_texts(${content})tessera_texts\"},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tables})
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${ARG_SYMBOL}.cpp)
  file(WRITE ${src}.in
"// Generated at configure time from the text tables of ${ARG_DIR}.\n"
"#include \"platform/text_table.h\"\n\n"
"extern const platform::EmbeddedTable ${ARG_SYMBOL}[] = {\n${body}};\n"
"extern const int ${ARG_SYMBOL}Count = ${count};\n")
  configure_file(${src}.in ${src} COPYONLY)
  target_sources(${target} PRIVATE ${src})
endfunction()
