#pragma once
// User texts of the GUI programs: string ids to texts, one table per language. A program
// registers its tables and picks one language for the run from the user's locale the way
// resource languages are picked: the language with its region when there is such a table,
// else the language alone, else English. A table missing a text falls back to English, so a
// partly translated language still shows every text.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace platform {

// One language's table file as the build embeds it (cmake/TesseraTexts.cmake).
struct EmbeddedTable {
  const char* language;
  const char* text;
};

class TextTable {
 public:
  // The language every program carries and every other language falls back to.
  static constexpr const char* kFallbackLanguage = "en";

  // Adds texts to a language ("en", "de", "de_AT"); an id given twice takes the later text.
  void Add(const std::string& language, const std::map<int, std::string>& texts);
  // Adds a language from a table file's text: one "id=text" entry per line, in UTF-8; "\n",
  // "\t" and "\\" in a text stand for a line break, a tab and a backslash; empty lines and
  // lines starting with '#' are skipped. Fails, with nothing added, at the first line that
  // is not such an entry, and names it.
  Result AddTableText(const std::string& language, std::string_view table);
  // Adds every embedded table; fails at the first broken one.
  Result AddEmbedded(const EmbeddedTable* tables, int count);

  // Picks the language for a locale name such as "de_DE.UTF-8@euro"; returns the pick.
  const std::string& Select(const std::string& locale);
  const std::string& Language() const { return selected_; }
  std::vector<std::string> Languages() const;
  // The ids a language's own table has (without the English fallback).
  std::vector<int> Ids(const std::string& language) const;

  // The text of id in the picked language, else in English; empty when neither has it.
  std::string Get(int id) const;

 private:
  std::map<std::string, std::map<int, std::string>> languages_;
  std::string selected_ = kFallbackLanguage;
};

// The locale the user chose for messages: LC_ALL, else LC_MESSAGES, else LANG; "C" when
// none is set.
std::string UserMessageLocale();

// A program's embedded tables with the language of the user's locale picked; the programs
// load them at start. A broken table is a build fault no run can mend, so it ends the
// program there: "<program>: broken text table: <what>" on stderr and exit code 1.
TextTable LoadProgramTexts(const char* program, const EmbeddedTable* tables, int count);

namespace detail {
inline const char* FormatArgument(const std::string& text) { return text.c_str(); }
template <typename T>
T FormatArgument(T value) {
  return value;
}
std::string FormatPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace detail

// A text of a table with its printf-style fields filled, such as "Available (%s)"; texts
// may be given as std::string. The tables are ours, so the fields are those of the text's
// own id.
template <typename... Args>
std::string FormatText(const std::string& format, const Args&... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  return detail::FormatPrintf(format.c_str(), detail::FormatArgument(args)...);
#pragma GCC diagnostic pop
}

// Window texts share the tables with the string-table texts: template * 10000 + control id,
// where control 0 is the caption and 9xxx the controls without an id of their own.
constexpr int WindowText(int templateId, int controlId) { return templateId * 10000 + controlId; }
inline constexpr int kCaption = 0;

}  // namespace platform
