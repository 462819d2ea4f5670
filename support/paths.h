#pragma once
// String and path functions on standard strings. Paths use '/' as their one separator;
// backslashes read from package files are converted where they are read. Case mapping
// and character classes follow the program's current global locale.
#include <cstddef>
#include <iosfwd>
#include <string>

// Separators.
char path_separator();
bool is_path_separator(char c);
std::size_t count_leading_separators(const std::string& text);
std::size_t count_trailing_separators(const std::string& text);
std::string strip_leading_separators(const std::string& text);
std::string strip_trailing_separators(const std::string& text);
std::string strip_separators(const std::string& text);
std::string set_leading_separators(const std::string& text, std::size_t n);
std::string set_trailing_separators(const std::string& text, std::size_t n);

// Runs of one character at either end.
std::size_t count_leading_char(const std::string& text, char c);
std::size_t count_trailing_char(const std::string& text, char c);
std::string strip_leading_char(const std::string& text, char c);
std::string strip_trailing_char(const std::string& text, char c);
std::string strip_char(const std::string& text, char c);
std::string append_char(const std::string& text, char c);
std::string set_leading_char(const std::string& text, char c, std::size_t n);
std::string set_trailing_char(const std::string& text, char c, std::size_t n);

// Path tests and decomposition. A root is "//server/share" or a drive "D:"; Linux paths
// have none, so an absolute path keeps its leading '/' in its directory part.
bool is_unc_path(const std::string& text);
bool has_drive_letter(const std::string& text);
std::string path_root(const std::string& text);
// The directory with exactly one trailing separator; "/" stays "/"; "" for a bare name.
std::string parent_dir(const std::string& text);
std::string file_name_of(const std::string& text);
std::string join_path(const std::string& a, const std::string& b);
std::string join_path3(const std::string& a, const std::string& b, const std::string& c);
void split_path_parts(const std::string& text, std::string* root, std::string* dir, std::string* name);
// True when path lies at or below base (whole path components, case-insensitive); rel is
// then the rest without leading separators, else it is left as it was.
bool relative_path(const std::string& path, const std::string& base, std::string& rel);
std::string top_directory(const std::string& text);
// The next-to-last dot field of the file name ("a.b.c" gives "b"), or the name itself.
std::string base_name(const std::string& text);
std::string file_extension(const std::string& text);

// One path text. It compares equal to a text when both, normalised alike, are the same:
// a text that is exactly one separator stays as it is; any other loses its trailing
// separators and is lower-cased (`to_lower`). Output writes the text as it was given.
class CVPath {
 public:
  CVPath() = default;
  CVPath& operator=(const std::string& text);
  // A null text gives an empty path.
  CVPath& operator=(const char* text);
  bool operator==(const std::string& other) const;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
std::ostream& operator<<(std::ostream& out, const CVPath& path);

// Case, white space, comparison.
char char_to_upper(char c);
char char_to_lower(char c);
std::string to_upper(const std::string& text);
std::string to_lower(const std::string& text);
std::string trim_left(const std::string& text);
std::string trim_right(const std::string& text);
std::string trim(const std::string& text);
bool equals_nocase(const std::string& a, const std::string& b);
bool starts_equal_nocase(const std::string& a, const std::string& b, std::size_t n);
bool is_ident_start(char c);
bool is_ident_char(char c);

// Numbers and addresses.
bool is_digits(const char* s);
bool is_int_in_range(const char* s, int min, int max);
bool is_uint_in_range(const char* s, unsigned min, unsigned max);
bool is_ip_address(const char* s);
// '*' any run, '?' exactly one character; case-insensitive unless case_sensitive.
bool wildcard_match(const char* s, const char* pattern, bool case_sensitive);
// Radix 2 to 36 (other radixes give ""); only radix 10 shows a sign, other radixes show
// a signed value's bit pattern.
std::string int_to_string(int value, int radix);
std::string long_to_string(long value, int radix);
std::string uint_to_string(unsigned value, int radix);
std::string ulong_to_string(unsigned long value, int radix);
std::string short_to_string(short value, int radix);
std::string ushort_to_string(unsigned short value, int radix);
std::string group_digits(const std::string& text, char sep);

// Tokens and fields (numbered from 1): with runs_as_one a run of separators counts as
// one, else empty fields count. The separator is a whole text.
std::string string_token(const std::string& text, const std::string& sep, int n, bool runs_as_one);
int string_token_count(const std::string& text, const std::string& sep, bool runs_as_one);
std::string text_between(const std::string& text, const std::string& open, const std::string& close);
bool split_at(std::string& first, std::string& rest, const char* text, const char* marker);
bool replace_all(std::string& out, const char* text, const char* pattern, const char* replacement);
std::string replace_all_string(const std::string& text, const std::string& pattern,
                               const std::string& replacement);
std::string enclose(const std::string& text, char c, bool keep_inner);

// Records of fields divided by sep, in which the quote character q protects separators.
int count_quoted_fields(const std::string& text, char sep, char q);
std::string next_quoted_field(const std::string& text, char sep, char q, std::size_t* consumed);
std::string quoted_field(const std::string& text, char sep, int n, char q);

// URLs: an output keeps its value when the URL lacks that part. The scheme keeps its
// colon, the path its leading '/'.
bool split_url(const char* url, std::string& scheme, std::string& user, std::string& password,
               std::string& host, int& port, std::string& path);
bool url_host_port(const char* url, std::string& host, int& port);
