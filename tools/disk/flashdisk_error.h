#pragma once
// The writer's error numbers and their texts. These are the numbers the adapter tools
// have always printed and tested (the Windows C runtime's values); Linux errno values
// differ (ENAMETOOLONG is 36 there, 38 is ENOSYS), so the writer keeps its own table.
namespace flashdisk {

inline constexpr int kNoSuchEntry = 2;
inline constexpr int kFileExists = 17;
inline constexpr int kNotDirectory = 20;
inline constexpr int kIsDirectory = 21;
inline constexpr int kInvalidArgument = 22;
inline constexpr int kNoSpace = 28;
inline constexpr int kNameTooLong = 38;

// The standard text of one of the numbers above; "Unknown error" for any other.
const char* error_text(int number);

}  // namespace flashdisk
