# Support library, second half: threads, locks, records, charset conversion, version
# resources, string and path functions, file-system helpers, directories, Win32 error numbers.
add_library(tessera_support_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32_error.cpp
)
target_include_directories(tessera_support_files PUBLIC ${PROJECT_SOURCE_DIR})
# The token and field rules come from the character-text utilities of the first half.
target_link_libraries(tessera_support_files
  PUBLIC Threads::Threads
  PRIVATE tessera_support_base ${CMAKE_DL_LIBS})

if(TESSERA_BUILD_TESTS)
  set(files_tests ${CMAKE_CURRENT_LIST_DIR}/tests/files)
  tessera_test(support_files_thread_tests
    SOURCES ${files_tests}/thread_test.cpp
    LIBS tessera_support_files tessera_testkit
    LABELS tsan)
  tessera_test(support_files_tests
    SOURCES
      ${files_tests}/locks_test.cpp
      ${files_tests}/paths_test.cpp
      ${files_tests}/token_test.cpp
      ${files_tests}/charset_test.cpp
      ${files_tests}/version_info_test.cpp
      ${files_tests}/file_helpers_test.cpp
      ${files_tests}/directory_test.cpp
      ${files_tests}/temp_dir_test.cpp
    LIBS tessera_support_files tessera_testkit
    LABELS tsan)
  # Two small programs with their own version strings, read back from their files.
  foreach(probe a b)
    add_executable(support_files_version_probe_${probe} ${files_tests}/version_probe.c)
    string(TOUPPER ${probe} letter)
    target_compile_definitions(support_files_tests PRIVATE
      VERSION_PROBE_${letter}="$<TARGET_FILE:support_files_version_probe_${probe}>")
    add_dependencies(support_files_tests support_files_version_probe_${probe})
  endforeach()
  tessera_embed_version(support_files_version_probe_a DESCRIPTION "Probe \"A\" tool"
    ORIGINAL_FILENAME probe-a VERSION 1.2.3.4 COPYRIGHT "Copyright (C) A")
  tessera_embed_version(support_files_version_probe_b DESCRIPTION "Probe B = other"
    ORIGINAL_FILENAME Firmhand VERSION 2.4 COPYRIGHT "Copyright (C) B")
  tessera_embed_version(support_files_tests DESCRIPTION "Support library tests"
    ORIGINAL_FILENAME files-tests VERSION 9.8.7 COPYRIGHT "Copyright (C) Velmor")
  target_compile_definitions(support_files_tests PRIVATE
    VERSIONLESS_PROGRAM="$<TARGET_FILE:support_files_thread_tests>")
  add_dependencies(support_files_tests support_files_thread_tests)
endif()
