# Support library, first half: profile store, containers, debug reports, text utilities
# and system helpers.
set(TESSERA_PROFILE_SCRAMBLE_TABLE "0x5a,0x3c,0x96,0xa5,0x69,0xc3,0x1e,0xe1" CACHE STRING
    "The eight bytes that scrambled profile files are XOR-ed with, comma-separated")
set(TESSERA_MAKER_WEB_ADDRESS "www.norvane.de" CACHE STRING
    "The maker's web address named in the comment line of new profile files")
string(REPLACE "," ";" _scramble_bytes "${TESSERA_PROFILE_SCRAMBLE_TABLE}")
list(LENGTH _scramble_bytes _scramble_count)
if(NOT _scramble_count EQUAL 8)
  message(FATAL_ERROR "TESSERA_PROFILE_SCRAMBLE_TABLE needs 8 comma-separated bytes")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/profile_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/support/profile_settings.h @ONLY)

add_library(tessera_support_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/text_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hash_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_line_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_helpers.cpp
)
target_include_directories(tessera_support_base
  PUBLIC ${PROJECT_SOURCE_DIR}
  PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(tessera_support_base PUBLIC Threads::Threads PRIVATE ${CMAKE_DL_LIBS})

if(TESSERA_BUILD_TESTS)
  tessera_test(support_base_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/text_utils_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/containers_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/profile_lines_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/profile_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/profile_scope_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/text_mode_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/debug_report_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/system_helpers_test.cpp
    LIBS tessera_support_base tessera_testkit)
  tessera_test(support_base_threads_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/debug_report_threads_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/base/profile_threads_test.cpp
    LIBS tessera_support_base tessera_testkit
    LABELS tsan)
endif()
