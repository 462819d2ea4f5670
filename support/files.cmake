# Support library, second half: threads, locks, records, charset conversion, version
# resources, string and path functions, file-system helpers, directories.
add_library(tessera_support_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
)
target_include_directories(tessera_support_files PUBLIC ${PROJECT_SOURCE_DIR})
# The token and field rules come from the character-text utilities of the first half.
target_link_libraries(tessera_support_files PUBLIC tessera_support_base tessera_platform Threads::Threads ${CMAKE_DL_LIBS})

if(TESSERA_BUILD_TESTS)
  set(files_tests ${CMAKE_CURRENT_LIST_DIR}/tests/files)
  tessera_test(support_files_thread_tests
    SOURCES ${files_tests}/thread_test.cpp
    LIBS tessera_support_files
    LABELS tsan)
  tessera_test(support_files_tests
    SOURCES
      ${files_tests}/locks_test.cpp
      ${files_tests}/paths_test.cpp
      ${files_tests}/token_test.cpp
      ${files_tests}/charset_test.cpp
    LIBS tessera_support_files)
endif()
