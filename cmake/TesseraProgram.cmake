# tessera_program(<target> DESCRIPTION <text> [ORIGINAL_FILENAME <name>] [INTERNAL_NAME <name>]
#                 [VERSION <x.y.z>] [PRODUCT_VERSION <x.y>] [COPYRIGHT <text>])
#
# Places the program in the package folder and embeds its version strings in the
# ELF section ".tessera_version", where the version-information reader finds them
# in any program file. The section holds "key=value" texts, each ended by a NUL,
# and one more NUL after the last.
function(tessera_program target)
  cmake_parse_arguments(ARG ""
    "DESCRIPTION;ORIGINAL_FILENAME;INTERNAL_NAME;VERSION;PRODUCT_VERSION;COPYRIGHT" "" ${ARGN})
  if(NOT ARG_ORIGINAL_FILENAME)
    get_target_property(ARG_ORIGINAL_FILENAME ${target} OUTPUT_NAME)
    if(NOT ARG_ORIGINAL_FILENAME)
      set(ARG_ORIGINAL_FILENAME ${target})
    endif()
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT ARG_COPYRIGHT)
    set(ARG_COPYRIGHT "Copyright (C) Velmor")
  endif()
  tessera_embed_version(${target}
    DESCRIPTION "${ARG_DESCRIPTION}" ORIGINAL_FILENAME "${ARG_ORIGINAL_FILENAME}"
    INTERNAL_NAME "${ARG_INTERNAL_NAME}" VERSION "${ARG_VERSION}"
    PRODUCT_VERSION "${ARG_PRODUCT_VERSION}" COPYRIGHT "${ARG_COPYRIGHT}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TESSERA_PACKAGE_DIR})
endfunction()

# tessera_embed_version(<target> DESCRIPTION .. ORIGINAL_FILENAME .. VERSION .. COPYRIGHT ..
#                       [INTERNAL_NAME ..] [PRODUCT_VERSION ..])
# Also used on its own by tests that need programs with given version strings.
# InternalName defaults to the original file name, ProductVersion to the file version.
function(tessera_embed_version target)
  cmake_parse_arguments(ARG ""
    "DESCRIPTION;ORIGINAL_FILENAME;INTERNAL_NAME;VERSION;PRODUCT_VERSION;COPYRIGHT" "" ${ARGN})
  if(NOT ARG_INTERNAL_NAME)
    set(ARG_INTERNAL_NAME ${ARG_ORIGINAL_FILENAME})
  endif()
  if(NOT ARG_PRODUCT_VERSION)
    set(ARG_PRODUCT_VERSION ${ARG_VERSION})
  endif()
  set(entries
    "CompanyName=Velmor"
    "FileDescription=${ARG_DESCRIPTION}"
    "FileVersion=${ARG_VERSION}"
    "InternalName=${ARG_INTERNAL_NAME}"
    "LegalCopyright=${ARG_COPYRIGHT}"
    "OriginalFilename=${ARG_ORIGINAL_FILENAME}"
    "ProductName=Tessera"
    "ProductVersion=${ARG_PRODUCT_VERSION}")
  set(body "")
  foreach(e IN LISTS entries)
    string(REPLACE "\\" "\\\\" e "${e}")
    string(REPLACE "\"" "\\\"" e "${e}")
    string(APPEND body "    \"${e}\\0\"\n")
  endforeach()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.c)
  file(WRITE ${src}.in
"/* Generated at build time: the program's version strings. */\n"
"__attribute__((section(\".tessera_version\"), used, aligned(1)))\n"
"const char tessera_version_info_${target}[] =\n${body}    \"\";\n")
  configure_file(${src}.in ${src} COPYONLY)
  target_sources(${target} PRIVATE ${src})
endfunction()
