#pragma once
// Firmhand's user texts, addressed by their string-table ids.
#include <string>

namespace firmhand {

inline constexpr int kStrError = 103;
inline constexpr int kStrUsage = 148;
inline constexpr int kStrEnhancedExpert = 154;

// The text of a string-table id; empty for an unknown id.
std::string LoadString(int id);

}  // namespace firmhand
