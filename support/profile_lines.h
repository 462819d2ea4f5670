#pragma once
// How the profile store recognises the lines of an INI file.
#include <string>
#include <string_view>

namespace profile_lines {

// No character but blank ones (NUL, tab, LF, CR, 0x1A, space).
bool is_blank_line(const char* text);
// Blank, or a comment: the first non-blank character is ';' or '#'.
bool is_blank_or_comment(const char* text);
// The header test: "[a]" and "x[a]" pass, "[]", ";[a]" and "[a[b]" fail, "[a[" passes.
bool is_section_header(const char* text);
// A '[' ahead of the first ']' and the first ';': such a line ends a section for lookups.
bool is_bracket_line(const char* text);
// A bracket line's name: after its first '[' up to the next ']' or the line's end, any
// further '[' left out.
std::string bracket_name(const char* text);
// Whether a bracket line's name is `name`, without building it.
bool has_bracket_name(const char* text, const char* name);
// The section index's name of a header: brackets and blanks removed, upper-cased.
std::string index_name(const char* text);
// The key of a line: from the first non-blank character to the first '=' or ';' (or, when
// not raw, the first blank), trailing blanks cut; empty for a comment.
std::string_view line_key(const char* text, bool raw);
// A name with at least one letter, optionally followed by spaces or tabs, then '='.
bool is_well_formed_key_line(const char* text);

}  // namespace profile_lines
