/*
 * Reads the arguments from left to right, starting behind the program's name. GetNextOption
 * classifies an argument and, in colon mode, sets aside what follows the colon; GetValue hands
 * that out or else consumes the next argument. A value must therefore be asked for before the next
 * call of GetNextOption, which drops one not taken.
 */
#include "wizard/lib/cmd_line.h"

#include "support/paths.h"

#include <cstdio>
#include <cstdlib>

bool CCmdLineOption::IsOption(const std::string& optionName, bool caseSensitive) const {
  if (!isOption) return false;
  if (caseSensitive) return name == optionName;
  return to_upper(name) == to_upper(optionName);
}

bool CCmdLineOption::IsHelp() const { return IsOption("h", false) || IsOption("?", false); }

CCmdLine::CCmdLine(int argc, const char* const* argv, bool colonMode)
    : argc_(argv ? argc : 0), argv_(argv), colonMode_(colonMode) {}

bool CCmdLine::GetNextOption(CCmdLineOption& option, bool countPlain, bool recogniseOptions) {
  if (nextIndex_ >= argc_) return false;
  const std::string argument = argv_[nextIndex_] ? argv_[nextIndex_] : "";
  ++nextIndex_;
  option.isOption = recogniseOptions && !argument.empty() && (argument[0] == '-' || argument[0] == '/');
  pendingValue_.clear();
  if (option.isOption) {
    // With colon mode on, "-port:5:6" splits at its first colon into the name "port" and the value
    // "5:6". The argument starts with '-' or '/', so there is always a character to cut off.
    option.name = SplitNameValue(argument).substr(1);
  } else {
    option.name = argument;
    if (countPlain) option.position = ++plainCount_;
  }
  return true;
}

std::string CCmdLine::SplitNameValue(const std::string& argument) {
  const auto colon = argument.find(':');
  if (!colonMode_ || colon == std::string::npos) {
    pendingValue_.clear();
    return argument;
  }
  pendingValue_ = argument.substr(colon + 1);
  return argument.substr(0, colon);
}

std::string CCmdLine::TakePendingValue() {
  std::string value;
  value.swap(pendingValue_);
  return value;
}

bool CCmdLine::GetValue(std::string& out) {
  // The value is handed out once; a further call goes on to the next argument, as does an option
  // with nothing after its colon.
  if (!pendingValue_.empty()) {
    out = TakePendingValue();
    return true;
  }
  const State saved = SaveState();
  CCmdLineOption next;
  // Options are not recognised here, so "-5" can be a value, and it does not count as a plain
  // argument.
  if (GetNextOption(next, false, false)) {
    out = next.name;
    return true;
  }
  RestoreState(saved);
  return false;
}

void CCmdLine::RestoreState(const State& state) {
  nextIndex_ = state.nextIndex;
  plainCount_ = state.plainCount;
  pendingValue_ = state.pendingValue;
}

template <typename T>
bool CCmdLine::ScanValue(const char* format, T& out) {
  std::string text;
  if (!GetValue(text)) return false;
  // True says that a text was there, not that it was a number: out keeps its old value when
  // nothing converts. "%i" also takes the base from the prefix, so "0x10" gives 16 and "010" gives
  // 8.
  std::sscanf(text.c_str(), format, &out);
  return true;
}

bool CCmdLine::GetValue(int& out) { return ScanValue("%i", out); }
bool CCmdLine::GetValue(unsigned int& out) { return ScanValue("%u", out); }
bool CCmdLine::GetValue(long& out) { return ScanValue("%li", out); }
bool CCmdLine::GetValue(unsigned long& out) { return ScanValue("%lu", out); }
bool CCmdLine::GetValue(short& out) { return ScanValue("%hi", out); }
bool CCmdLine::GetValue(unsigned short& out) { return ScanValue("%hu", out); }

bool CCmdLine::GetValue(char& out) {
  std::string text;
  if (!GetValue(text)) return false;
  // An empty argument gives the terminating zero.
  out = text.c_str()[0];
  return true;
}

bool CCmdLine::GetValue(unsigned char& out) {
  char c = 0;
  if (!GetValue(c)) return false;
  out = static_cast<unsigned char>(c);
  return true;
}

bool CCmdLine::GetValue(double& out) {
  std::string text;
  if (!GetValue(text)) return false;
  out = std::atof(text.c_str());
  return true;
}

bool CCmdLine::GetValue(bool& out) {
  std::string text;
  if (!GetValue(text)) return false;
  // Goes by the number: "2" is true, while "0" and a word such as "true" are false.
  out = std::atoi(text.c_str()) != 0;
  return true;
}

// The program's name is not counted, hence argc_ - 1.
bool CCmdLine::HasArgCount(int n, bool exact) const { return exact ? argc_ - 1 == n : argc_ - 1 >= n; }

bool CCmdLine::HasArgCountBetween(int min, int max) const { return argc_ - 1 >= min && argc_ - 1 <= max; }
