/*
 * Keeps a program's texts by language and id and picks the language from the user's locale. Table
 * text is parsed line by line into a map of its own and merged into languages_ only when the whole
 * table is good. Select then sets the language that Get reads first, with the fallback language
 * behind it. LoadProgramTexts runs these steps in order and ends the program if a table is broken.
 */
#include "platform/text_table.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// "de_DE.UTF-8@euro" -> "de_DE": the codeset and modifier say nothing about the language.
std::string LanguageAndRegion(const std::string& locale) {
  return locale.substr(0, locale.find_first_of(".@"));
}

// Splits id=text at the first '=', so "201=a=b" gives 201 and "a=b". On failure *id is untouched,
// but *text may hold part of the line.
bool ParseEntry(std::string_view line, int* id, std::string* text) {
  const std::size_t equals = line.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  int value = 0;
  for (char c : line.substr(0, equals)) {
    // The limit is tested before the next digit goes in: from at most 100000000 the step reaches
    // at most 1000000009, which fits a 32-bit int.
    if (c < '0' || c > '9' || value > 100000000) return false;
    value = value * 10 + (c - '0');
  }
  text->clear();
  const std::string_view body = line.substr(equals + 1);
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      text->push_back(body[i]);
      continue;
    }
    if (++i == body.size()) return false;
    switch (body[i]) {
      case 'n':
        text->push_back('\n');
        break;
      case 't':
        text->push_back('\t');
        break;
      case '\\':
        text->push_back('\\');
        break;
      default:
        return false;
    }
  }
  *id = value;
  return true;
}

}  // namespace

void TextTable::Add(const std::string& language, const std::map<int, std::string>& texts) {
  // Makes the table if it is new, even for no texts, so Select can then pick that language.
  auto& table = languages_[language];
  for (const auto& [id, text] : texts) table[id] = text;
}

Result TextTable::AddTableText(const std::string& language, std::string_view table) {
  std::map<int, std::string> texts;
  int number = 0;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    // npos + 1 would wrap to 0 and give the same table again without end.
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // Counted before blank lines and comments are skipped, so the number in a failure is the
    // line's real place in the table.
    ++number;
    // Has to come before the test for an empty line, or a blank line ending in CR LF would fail as
    // a broken entry.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    int id = 0;
    std::string text;
    if (!ParseEntry(line, &id, &text))
      return Result::Failure(language + " table, line " + std::to_string(number) + ": " + std::string(line));
    texts[id] = std::move(text);
  }
  Add(language, texts);
  return Result::Success();
}

// Stops at the first broken table; those before it stay added.
Result TextTable::AddEmbedded(const EmbeddedTable* tables, int count) {
  for (int i = 0; i < count; ++i) {
    if (Result added = AddTableText(tables[i].language, tables[i].text); !added.ok) return added;
  }
  return Result::Success();
}

const std::string& TextTable::Select(const std::string& locale) {
  const std::string full = LanguageAndRegion(locale);
  // For "de_AT.UTF-8" full is "de_AT" and language is "de"; the regional table is tried first.
  const std::string language = full.substr(0, full.find('_'));
  if (languages_.count(full)) {
    selected_ = full;
  } else if (languages_.count(language)) {
    selected_ = language;
  } else {
    selected_ = kFallbackLanguage;
  }
  return selected_;
}

std::vector<std::string> TextTable::Languages() const {
  std::vector<std::string> names;
  for (const auto& entry : languages_) names.push_back(entry.first);
  return names;
}

std::vector<int> TextTable::Ids(const std::string& language) const {
  std::vector<int> ids;
  const auto table = languages_.find(language);
  if (table != languages_.end()) {
    for (const auto& entry : table->second) ids.push_back(entry.first);
  }
  return ids;
}

std::string TextTable::Get(int id) const {
  // An id that neither table has gives an empty string, not an error.
  for (const std::string& language : {selected_, std::string(kFallbackLanguage)}) {
    const auto table = languages_.find(language);
    if (table == languages_.end()) continue;
    const auto text = table->second.find(id);
    if (text != table->second.end()) return text->second;
  }
  return std::string();
}

std::string UserMessageLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

TextTable LoadProgramTexts(const char* program, const EmbeddedTable* tables, int count) {
  TextTable texts;
  if (const Result added = texts.AddEmbedded(tables, count); !added.ok) {
    std::fprintf(stderr, "%s: broken text table: %s\n", program, added.failed.c_str());
    std::exit(1);
  }
  texts.Select(UserMessageLocale());
  return texts;
}

namespace detail {

std::string FormatPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses args up, so the writing pass needs a copy made before it.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    // One more for the null that vsnprintf writes, cut off again below: a length of 5002 takes a
    // buffer of 5003.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace detail

}  // namespace platform
