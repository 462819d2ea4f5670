/*
 * Turns an error number into its text by scanning a small table from the top; a number without a
 * row, 0 included, ends the loop and gets "Unknown error".
 */
#include "tools/disk/flashdisk_error.h"

namespace flashdisk {

namespace {
struct ErrorText {
  int number;
  const char* text;
};

constexpr ErrorText kTexts[] = {
    {kNoSuchEntry, "No such file or directory"}, {kFileExists, "File exists"},
    {kNotDirectory, "Not a directory"},          {kIsDirectory, "Is a directory"},
    {kInvalidArgument, "Invalid argument"},      {kNoSpace, "No space left on device"},
    {kNameTooLong, "Filename too long"},
};
}  // namespace

const char* error_text(int number) {
  for (const ErrorText& e : kTexts) {
    if (e.number == number) return e.text;
  }
  return "Unknown error";
}

}  // namespace flashdisk
