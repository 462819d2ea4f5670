#pragma once
// What the files of the UPS model database share and its callers do not: the numbered keys
// its data lines are stored under, and the grammar of a data line's '|'-separated fields.
#include <cstdint>
#include <string>

#include "support/profile.h"
#include "wizard/lib/upsdb.h"

namespace upsdb_detail {

inline constexpr const char* kModels = "UPS";
inline constexpr const char* kVariables = "VARIABLEN";
inline constexpr const char* kFunctions = "FUNCTIONS";
inline constexpr int kLastLineNumber = 65535;  // the store numbers a section's lines in 16 bits

// ---- lines -------------------------------------------------------------------------------

std::string hidden_key(int n);
// Line n of a section of any profile that numbers its data lines.
bool numbered_line(PROFILE* profile, const char* section, int n, std::string& line);
bool readable(const UPSDB* db);
bool data_line(UPSDB* db, const char* section, int n, std::string& line);

// ---- fields ------------------------------------------------------------------------------

// Field n (from 0) without the blanks and the one quote at each end; false when absent.
// A line longer than the format allows has no fields.
bool take_field(const char* line, int n, std::string& out);
// The field cut to size - 1 characters (size counts the terminator of the format's records).
bool take_text(const char* line, int n, std::size_t size, std::string& out);
bool take_long(const char* line, int n, long long& out);
bool take_i32(const char* line, int n, std::int32_t& out);
bool take_i16(const char* line, int n, std::int16_t& out);
// A decimal real whatever the process's locale says about the decimal point.
bool take_real(const char* line, int n, double& out);
// Hexadecimal digits after "0x" or "0X"; false without that prefix.
bool take_hex(const char* line, int n, std::uint32_t& out);
int field_count(const char* line);

}  // namespace upsdb_detail
