/*
 * Works on text alone: cutting and joining '/'-separated paths, comparing and trimming strings,
 * converting numbers, matching wildcards and splitting delimited fields and URLs. The file system
 * is not consulted, so a path need not exist. The path helpers rest on counting a character at
 * either end and stripping or resetting that run; the path cutters and CVPath build on these.
 * Token access goes through string_token and string_token_count, which bridge to C-string
 * routines. Results come back as new strings or through output parameters, some of which stay as
 * they were when a part is not found.
 */
#include "support/paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <ostream>
#include <vector>

#include "support/text_utils.h"

namespace {
constexpr char kSeparator = '/';

bool is_space(char c) { return std::isspace(c, std::locale()); }

template <typename Unsigned>
std::string digits_of(Unsigned value, int radix, bool negative) {
  if (radix < 2 || radix > 36) return {};
  // Sized by the result: radix 2 needs one character per bit.
  std::string out;
  // Digits come lowest first and are reversed at the end: 26 in radix 16 yields 'a', then '1',
  // hence "1a". The test stands last so that 0 still gives "0".
  do {
    const int digit = static_cast<int>(value % static_cast<Unsigned>(radix));
    out.push_back(static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10));
    value /= static_cast<Unsigned>(radix);
  } while (value != 0);
  if (negative) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

template <typename Signed>
std::string signed_to_string(Signed value, int radix) {
  using Unsigned = std::make_unsigned_t<Signed>;
  // The magnitude is formed in unsigned arithmetic because the lowest value has no positive
  // counterpart: -2147483648 becomes 2147483648. In other radices a negative value shows its bit
  // pattern, so a 32-bit -1 in radix 16 is "ffffffff".
  if (radix == 10 && value < 0)
    return digits_of(static_cast<Unsigned>(0) - static_cast<Unsigned>(value), radix, true);
  return digits_of(static_cast<Unsigned>(value), radix, false);
}
}  // namespace

char path_separator() { return kSeparator; }
bool is_path_separator(char c) { return c == kSeparator; }

std::size_t count_leading_char(const std::string& text, char c) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == c) ++n;
  return n;
}

std::size_t count_trailing_char(const std::string& text, char c) {
  std::size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] == c) ++n;
  return n;
}

std::string strip_leading_char(const std::string& text, char c) {
  return text.substr(count_leading_char(text, c));
}

std::string strip_trailing_char(const std::string& text, char c) {
  return text.substr(0, text.size() - count_trailing_char(text, c));
}

std::string strip_char(const std::string& text, char c) {
  return strip_trailing_char(strip_leading_char(text, c), c);
}

std::string append_char(const std::string& text, char c) { return text + c; }

std::string set_leading_char(const std::string& text, char c, std::size_t n) {
  return std::string(n, c) + strip_leading_char(text, c);
}

std::string set_trailing_char(const std::string& text, char c, std::size_t n) {
  return strip_trailing_char(text, c) + std::string(n, c);
}

std::size_t count_leading_separators(const std::string& text) { return count_leading_char(text, kSeparator); }
std::size_t count_trailing_separators(const std::string& text) {
  return count_trailing_char(text, kSeparator);
}
std::string strip_leading_separators(const std::string& text) { return strip_leading_char(text, kSeparator); }
std::string strip_trailing_separators(const std::string& text) {
  return strip_trailing_char(text, kSeparator);
}
std::string strip_separators(const std::string& text) { return strip_char(text, kSeparator); }
std::string set_leading_separators(const std::string& text, std::size_t n) {
  return set_leading_char(text, kSeparator, n);
}
std::string set_trailing_separators(const std::string& text, std::size_t n) {
  return set_trailing_char(text, kSeparator, n);
}

bool is_unc_path(const std::string& text) {
  return text.size() >= 2 && text[0] == kSeparator && text[1] == kSeparator;
}

bool has_drive_letter(const std::string& text) { return text.find(':') == 1; }

std::string path_root(const std::string& text) {
  std::string root;
  if (is_unc_path(text)) {
    std::size_t pos = 0;
    int seen = 0;
    // The fourth separator ends the share name: "//server/share/dir" is cut to "//server/share/",
    // and the final strip drops its slash.
    while (pos < text.size() && seen < 4) {
      if (text[pos] == kSeparator) ++seen;
      ++pos;
    }
    root = text.substr(0, pos);
  } else if (has_drive_letter(text)) {
    const std::size_t sep = text.find(kSeparator);
    root = sep == std::string::npos ? text : text.substr(0, sep + 1);
  } else {
    return {};
  }
  return strip_trailing_separators(root);
}

// Ignores trailing separators and ends its result in one: "/a/b/" gives "/a/", "/a" gives "/". The
// root is its own parent, and a bare name has an empty one.
std::string parent_dir(const std::string& text) {
  if (text.size() == 1 && text[0] == kSeparator) return text;
  const std::string stripped = strip_trailing_separators(text);
  const std::size_t last = stripped.rfind(kSeparator);
  if (last == std::string::npos) return {};
  return set_trailing_separators(stripped.substr(0, last), 1);
}

std::string file_name_of(const std::string& text) {
  const std::size_t last = text.rfind(kSeparator);
  return last == std::string::npos ? text : text.substr(last + 1);
}

// An empty side adds no separator. Otherwise one stands at the seam: "/a/" and "/b" give "/a/b",
// and "/" with "b" gives "/b", since the stripped root gets its slash back.
std::string join_path(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return strip_trailing_separators(a) + kSeparator + strip_leading_separators(b);
}

std::string join_path3(const std::string& a, const std::string& b, const std::string& c) {
  return join_path(join_path(a, b), c);
}

// Peels the text from the left: "//server/share/dir/file.txt" yields root "//server/share", then
// dir "/dir/" from what remains, then name "file.txt". Outputs may be null.
void split_path_parts(const std::string& text, std::string* root, std::string* dir, std::string* name) {
  const std::string r = (is_unc_path(text) || has_drive_letter(text)) ? path_root(text) : std::string();
  const std::string rest = text.substr(text.find(r) + r.size());
  const std::string d = parent_dir(rest);
  if (root != nullptr) *root = r;
  if (dir != nullptr) *dir = d;
  if (name != nullptr) *name = file_name_of(rest.substr(rest.find(d) + d.size()));
}

bool relative_path(const std::string& path, const std::string& base, std::string& rel) {
  const std::string lower_path = to_lower(path);
  const std::string lower_base = to_lower(base);
  const std::string stem = strip_trailing_separators(lower_base);
  if (lower_path.compare(0, stem.size(), stem) != 0) return false;
  // The base must end at a component border of the path: "flash2" is not below "flash".
  const bool base_is_root = stem.empty() && !lower_base.empty();
  if (base_is_root && (lower_path.empty() || lower_path[0] != kSeparator)) return false;
  if (!stem.empty() && lower_path.size() > stem.size() && lower_path[stem.size()] != kSeparator) return false;
  // The comparison uses lower-case copies, but the result is cut from path and keeps its case:
  // "/Data/Sub/x" below "/data/" has a stem of 5 characters and gives "Sub/x". Equal paths give an
  // empty rel, and a false result leaves rel alone.
  rel = strip_leading_separators(path.substr(stem.size()));
  return true;
}

// A leading separator stays with the first component, while a root is cut off: "/a/b" gives "/a/",
// "c:/a/b" gives "a/". Without a further separator the remainder comes back whole.
std::string top_directory(const std::string& text) {
  std::string rest = text;
  const std::string root = path_root(text);
  if (!root.empty()) relative_path(text, root, rest);
  if (rest.size() == 1 && rest[0] == kSeparator) return rest;
  const std::size_t lead = count_leading_separators(rest);
  const std::size_t next = rest.find(kSeparator, lead);
  if (next == std::string::npos) return rest;
  return rest.substr(0, next + 1);
}

std::string base_name(const std::string& text) {
  const std::string name = file_name_of(text);
  const int k = string_token_count(name, ".", false);
  return string_token(name, ".", k > 1 ? k - 1 : k, false);
}

std::string file_extension(const std::string& text) {
  const std::string name = file_name_of(text);
  const int k = string_token_count(name, ".", false);
  return k < 2 ? std::string() : string_token(name, ".", k, false);
}

char char_to_upper(char c) { return std::toupper(c, std::locale()); }
char char_to_lower(char c) { return std::tolower(c, std::locale()); }

std::string to_upper(const std::string& text) {
  const std::locale loc;
  std::string out = text;
  for (char& c : out) c = std::toupper(c, loc);
  return out;
}

CVPath& CVPath::operator=(const std::string& text) {
  text_ = text;
  return *this;
}

CVPath& CVPath::operator=(const char* text) {
  text_ = text != nullptr ? text : "";
  return *this;
}

namespace {
std::string normalised_path(const std::string& text) {
  // Kept apart because stripping would make the root equal to an empty path. Elsewhere "/A/" and
  // "/a" come out alike.
  if (text.size() == 1 && text[0] == kSeparator) return text;
  return to_lower(strip_trailing_separators(text));
}
}  // namespace

bool CVPath::operator==(const std::string& other) const {
  return normalised_path(text_) == normalised_path(other);
}

std::ostream& operator<<(std::ostream& out, const CVPath& path) { return out << path.Text(); }

// Converts character by character, so the length is unchanged; relative_path relies on this when
// it applies an offset from the lower-case text to the original.
std::string to_lower(const std::string& text) {
  const std::locale loc;
  std::string out = text;
  for (char& c : out) c = std::tolower(c, loc);
  return out;
}

std::string trim_left(const std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && is_space(text[n])) ++n;
  return text.substr(n);
}

std::string trim_right(const std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && is_space(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string trim(const std::string& text) { return trim_right(trim_left(text)); }

bool equals_nocase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && starts_equal_nocase(a, b, a.size());
}

bool starts_equal_nocase(const std::string& a, const std::string& b, std::size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (char_to_upper(a[i]) != char_to_upper(b[i])) return false;
  }
  return true;
}

bool is_ident_start(char c) { return std::isalpha(c, std::locale()) || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || std::isdigit(c, std::locale()); }

bool is_digits(const char* s) {
  // Empty text is not a number, and signs are refused, so the range checks below reject "-5"
  // whatever their bounds.
  if (s == nullptr || *s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

bool is_int_in_range(const char* s, int min, int max) {
  if (!is_digits(s)) return false;
  const int value = std::atoi(s);
  return min <= value && value <= max;
}

bool is_uint_in_range(const char* s, unsigned min, unsigned max) {
  if (!is_digits(s)) return false;
  const auto value = static_cast<unsigned>(std::atoi(s));
  return min <= value && value <= max;
}

bool is_ip_address(const char* s) {
  if (s == nullptr || string_token_count(s, ".", true) != 4) return false;
  for (int i = 1; i <= 4; ++i) {
    if (!is_int_in_range(string_token(s, ".", i, false).c_str(), 0, 255)) return false;
  }
  return true;
}

bool wildcard_match(const char* s, const char* pattern, bool case_sensitive) {
  const auto same = [case_sensitive](char a, char b) {
    if (case_sensitive) return a == b;
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  };
  // Backtracking to the last '*' is enough: a later star covers everything an earlier one could.
  const char* star = nullptr;
  const char* resume = nullptr;
  // On a mismatch the last star swallows one more character and matching resumes after it. For
  // "abcbc" and "*bc" the star first takes "a"; the pattern then ends too early at the second 'b',
  // so the star grows to "abc" and the final "bc" matches.
  while (*s != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = s;
    } else if (*pattern != '\0' && (*pattern == '?' || same(*pattern, *s))) {
      ++pattern;
      ++s;
    } else if (star != nullptr) {
      pattern = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::string int_to_string(int value, int radix) { return signed_to_string(value, radix); }
std::string long_to_string(long value, int radix) { return signed_to_string(value, radix); }
std::string uint_to_string(unsigned value, int radix) { return digits_of(value, radix, false); }
std::string ulong_to_string(unsigned long value, int radix) { return digits_of(value, radix, false); }
std::string short_to_string(short value, int radix) { return int_to_string(value, radix); }
std::string ushort_to_string(unsigned short value, int radix) { return int_to_string(value, radix); }

std::string group_digits(const std::string& text, char sep) {
  // Works on the reversed text so that groups of three count from the right: "-123456" becomes
  // "654321-", then "654,321-" with ',' as sep, then "-123,456". The test for "-" prevents a
  // separator right after the sign.
  std::string rest(text.rbegin(), text.rend());
  std::string out;
  while (rest.size() > 3) {
    out += rest.substr(0, 3);
    rest.erase(0, 3);
    if (rest != "-") out += sep;
  }
  out += rest;
  return std::string(out.rbegin(), out.rend());
}

std::string string_token(const std::string& text, const std::string& sep, int n, bool runs_as_one) {
  if (n < 1 || text.empty()) return {};
  if (sep.empty()) return text;
  // A token is no longer than the text, so text size plus the NUL is enough; up to 4095 characters
  // fit the stack buffer, longer text takes a heap one.
  char small[4096];
  std::vector<char> large;
  char* out = small;
  int size = sizeof small;
  if (text.size() >= sizeof small) {
    large.resize(text.size() + 1);
    out = large.data();
    size = static_cast<int>(large.size());
  }
  if (runs_as_one) {
    get_token(out, size, text.c_str(), sep.c_str(), n);
  } else {
    get_field(out, size, text.c_str(), sep.c_str(), n);
  }
  return out;
}

int string_token_count(const std::string& text, const std::string& sep, bool runs_as_one) {
  if (text.empty()) return 0;
  return runs_as_one ? count_tokens(text.c_str(), sep.c_str()) : count_fields(text.c_str(), sep.c_str());
}

std::string text_between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const std::size_t from = start + open.size();
  // The search starts behind the opening marker, so both markers may be the same: "'a'b" with '
  // twice gives "a". A missing marker gives the same empty result as an empty middle.
  const std::size_t end = text.find(close, from);
  if (end == std::string::npos) return {};
  return text.substr(from, end - from);
}

// Cuts at the first marker, which goes to neither part. Without one, first gets the whole text and
// rest is untouched. text must not point into first, which is overwritten before rest is read from
// text.
bool split_at(std::string& first, std::string& rest, const char* text, const char* marker) {
  const char* found = std::strstr(text, marker);
  if (found == nullptr) {
    first = text;
    return false;
  }
  first.assign(text, found);
  rest = found + std::strlen(marker);
  return true;
}

bool replace_all(std::string& out, const char* text, const char* pattern, const char* replacement) {
  out = replace_all_string(text, pattern, replacement);
  return true;
}

std::string replace_all_string(const std::string& text, const std::string& pattern,
                               const std::string& replacement) {
  // An empty pattern would be found at the same place forever.
  if (pattern.empty()) return text;
  std::string out;
  std::size_t pos = 0;
  // Searching goes on behind each match in the source, so replacements are not scanned again:
  // "aaa" with "aa" to "a" gives "aa".
  for (std::size_t found; (found = text.find(pattern, pos)) != std::string::npos;
       pos = found + pattern.size()) {
    out.append(text, pos, found - pos);
    out += replacement;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string enclose(const std::string& text, char c, bool keep_inner) {
  return c + (keep_inner ? text : strip_char(text, c)) + c;
}

// A separator counts when an even number of quotes precedes it; a doubled quote adds two and
// changes nothing. a,"b,c",d has three fields.
int count_quoted_fields(const std::string& text, char sep, char q) {
  if (text.empty()) return 0;
  int fields = 1;
  int quotes = 0;
  for (char c : text) {
    if (c == q)
      ++quotes;
    else if (c == sep && quotes % 2 == 0)
      ++fields;
  }
  return fields;
}

std::string next_quoted_field(const std::string& text, char sep, char q, std::size_t* consumed) {
  if (consumed == nullptr) return {};
  std::size_t pos = 0;
  int quotes = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] == q)
      ++quotes;
    else if (text[pos] == sep && quotes % 2 == 0)
      break;
  }
  std::string field = text.substr(0, pos);
  if (!is_space(sep)) field = trim(field);
  // The outer quotes go before doubled ones are halved: "say ""hi""" becomes say "hi". consumed is
  // the separator's index in the untrimmed text, so the separator itself is left for the caller to
  // skip.
  if (field.size() >= 2 && field.front() == q && field.back() == q) field = field.substr(1, field.size() - 2);
  *consumed = pos;
  return replace_all_string(field, std::string(2, q), std::string(1, q));
}

std::string quoted_field(const std::string& text, char sep, int n, char q) {
  if (text.empty()) return {};
  std::string work = text;
  std::string field;
  int taken = 0;
  // Fields are taken off the front until the n-th: for 2 in a,"b,c",d the first pass leaves
  // "b,c",d and the second yields b,c. Text that ends before then gives an empty result.
  while (taken < n) {
    std::size_t consumed = 0;
    field = next_quoted_field(work, sep, q, &consumed);
    ++taken;
    work.erase(0, consumed);
    if (!is_space(sep)) work = trim_left(work);
    if (work.empty()) break;
    if (work[0] != sep) return {};
    work.erase(0, 1);
  }
  return taken < n ? std::string() : field;
}

// Takes the text apart in steps: scheme, user information, path, then host and port. Missing parts
// leave their outputs as the caller set them, apart from host, so defaults go in beforehand. The
// scheme keeps its ':' and the path its '/'; host:8080/x gives host, 8080 and /x.
bool split_url(const char* url, std::string& scheme, std::string& user, std::string& password,
               std::string& host, int& port, std::string& path) {
  std::string rest = url;
  if (const std::size_t slashes = rest.find("//"); slashes != std::string::npos) {
    scheme = rest.substr(0, slashes);
    rest.erase(0, slashes + 2);
  }
  if (const std::size_t at = rest.find('@'); at != std::string::npos) {
    const std::string info = rest.substr(0, at);
    const std::size_t colon = info.find(':');
    user = info.substr(0, colon);
    if (colon != std::string::npos) password = info.substr(colon + 1);
    rest.erase(0, at + 1);
  }
  if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
    path = rest.substr(slash);
    rest.erase(slash);
  }
  const std::size_t colon = rest.find(':');
  host = rest.substr(0, colon);
  if (colon != std::string::npos) port = std::atoi(rest.c_str() + colon + 1);
  return true;
}

// port keeps the caller's value when the URL names none.
bool url_host_port(const char* url, std::string& host, int& port) {
  std::string scheme, user, password, path;
  return split_url(url, scheme, user, password, host, port, path);
}
