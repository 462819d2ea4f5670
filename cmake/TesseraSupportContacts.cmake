# tessera_support_contacts(<header>)
#
# The maker's support addresses, build settings that take any text as it is written:
# TESSERA_SUPPORT_MAIL, which Firmhand names when a device's type is not in firmhand.ini, and
# TESSERA_SUPPORT_CONTACT, the line of Firmhand's about box. A contact left empty is the mail,
# worked out at every configure, so it follows a changed mail. Both are written to <header> as
# the string macros TESSERA_SUPPORT_MAIL and TESSERA_SUPPORT_CONTACT: a compiler's command line
# would split a text at ";" and drop one with "#".
function(tessera_support_contacts header)
  set(TESSERA_SUPPORT_MAIL "support@norvane.de" CACHE STRING
      "The maker's support e-mail address that Firmhand names when a device's type is not in firmhand.ini")
  set(contact_help
      "The maker's support contact that Firmhand's about box shows on a line of its own; empty: the support e-mail address")
  # A build folder configured before kept the mail as its contact for good; a contact that is
  # still that mail is the mail from now on.
  get_property(help CACHE TESSERA_SUPPORT_CONTACT PROPERTY HELPSTRING)
  if(help STREQUAL "The maker's support contact that Firmhand's about box shows on a line of its own"
     AND TESSERA_SUPPORT_CONTACT STREQUAL TESSERA_SUPPORT_MAIL)
    set_property(CACHE TESSERA_SUPPORT_CONTACT PROPERTY VALUE "")
    set_property(CACHE TESSERA_SUPPORT_CONTACT PROPERTY HELPSTRING "${contact_help}")
  endif()
  set(TESSERA_SUPPORT_CONTACT "" CACHE STRING "${contact_help}")
  set(contact "${TESSERA_SUPPORT_CONTACT}")
  if(contact STREQUAL "")
    set(contact "${TESSERA_SUPPORT_MAIL}")
  endif()
  _tessera_c_string(mail_literal "${TESSERA_SUPPORT_MAIL}")
  _tessera_c_string(contact_literal "${contact}")
  file(CONFIGURE OUTPUT ${header} @ONLY CONTENT
"#pragma once
// The maker's support addresses, build settings (generated from the CMake cache).
#define TESSERA_SUPPORT_MAIL \"@mail_literal@\"
#define TESSERA_SUPPORT_CONTACT \"@contact_literal@\"
")
endfunction()

# The text as the body of a C string literal.
function(_tessera_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
