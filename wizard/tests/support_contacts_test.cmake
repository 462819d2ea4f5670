# The support addresses as build settings, in a project of the test's own that takes them as
# the wizard does: texts that a configure or a compile could stumble over build and come out as
# written, and a contact left empty follows the mail from one configure to the next.
#
# cmake -DMODULE=<TesseraSupportContacts.cmake> -DWORK=<folder> -DGENERATOR=<generator>
#       -DCXX=<compiler> -P support_contacts_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/source)
file(WRITE ${WORK}/source/CMakeLists.txt
"cmake_minimum_required(VERSION 3.25)
project(support_contacts CXX)
include(\"${MODULE}\")
tessera_support_contacts(\${CMAKE_BINARY_DIR}/generated/wizard/support_contacts.h)
add_executable(show show.cpp)
target_include_directories(show PRIVATE \${CMAKE_BINARY_DIR}/generated)
")
file(WRITE ${WORK}/source/show.cpp
"#include <cstdio>

#include \"wizard/support_contacts.h\"

int main() {
  std::printf(\"%s\\n%s\\n\", TESSERA_SUPPORT_MAIL, TESSERA_SUPPORT_CONTACT);
  return 0;
}
")

# Configures with the settings given (each a variable's name: its text, and as its help the
# text of <name>_HELP), builds and runs the program; fails unless it shows the mail and the
# contact expected.
function(shows mail contact)
  set(settings "")
  foreach(name IN LISTS ARGN)
    string(APPEND settings "set(${name} [==[${${name}}]==] CACHE STRING [==[${${name}_HELP}]==] FORCE)\n")
  endforeach()
  file(WRITE ${WORK}/settings.cmake "${settings}")
  foreach(step IN ITEMS configure build run)
    if(step STREQUAL "configure")
      set(command ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -C ${WORK}/settings.cmake
          -S ${WORK}/source -B ${WORK}/build)
    elseif(step STREQUAL "build")
      set(command ${CMAKE_COMMAND} --build ${WORK}/build)
    else()
      set(command ${WORK}/build/show)
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
      message(FATAL_ERROR "${step} failed with ${settings}:\n${out}")
    endif()
  endforeach()
  if(NOT out STREQUAL "${mail}\n${contact}\n")
    message(FATAL_ERROR "expected the mail and the contact\n${mail}\n${contact}\nbut the program shows\n${out}")
  endif()
endfunction()

set(TESSERA_SUPPORT_MAIL [==[Norvane "Support"; #1 <support@norvane.de> \ ${x} @y@]==])
shows("${TESSERA_SUPPORT_MAIL}" "${TESSERA_SUPPORT_MAIL}" TESSERA_SUPPORT_MAIL)

set(first "${TESSERA_SUPPORT_MAIL}")
set(TESSERA_SUPPORT_MAIL [==[hotline@norvane.de;"24/7"]==])
shows("${TESSERA_SUPPORT_MAIL}" "${TESSERA_SUPPORT_MAIL}" TESSERA_SUPPORT_MAIL)

set(TESSERA_SUPPORT_CONTACT [==[Call "Norvane"; +49 (0) 30 #12 \n]==])
shows("${TESSERA_SUPPORT_MAIL}" "${TESSERA_SUPPORT_CONTACT}" TESSERA_SUPPORT_CONTACT)

set(TESSERA_SUPPORT_MAIL "${first}")
shows("${TESSERA_SUPPORT_MAIL}" "${TESSERA_SUPPORT_CONTACT}" TESSERA_SUPPORT_MAIL)

# A build folder configured before the contact followed the mail holds the mail of its first
# configure as its contact, under the setting's help of that time: it follows the mail now.
file(REMOVE_RECURSE ${WORK}/build)
set(TESSERA_SUPPORT_MAIL "support@norvane.de")
set(TESSERA_SUPPORT_CONTACT "${TESSERA_SUPPORT_MAIL}")
set(TESSERA_SUPPORT_CONTACT_HELP "The maker's support contact that Firmhand's about box shows on a line of its own")
shows("${TESSERA_SUPPORT_MAIL}" "${TESSERA_SUPPORT_MAIL}" TESSERA_SUPPORT_MAIL TESSERA_SUPPORT_CONTACT)
set(TESSERA_SUPPORT_MAIL "hotline@norvane.de")
shows("${TESSERA_SUPPORT_MAIL}" "${TESSERA_SUPPORT_MAIL}" TESSERA_SUPPORT_MAIL)
