#pragma once
// Walks a program's argument vector: options begin with '-' or '/', and an option's
// value follows after ':' (colon mode) or as the next argument.
#include <string>

class CCmdLineOption {
 public:
  std::string name;
  bool isOption = false;
  int position = 0;

  bool IsOption(const std::string& optionName, bool caseSensitive) const;
  bool IsHelp() const;
  bool IsOptionArg() const { return isOption; }
  int GetPosition() const { return position; }
};

class CCmdLine {
 public:
  struct State {
    int nextIndex;
    int plainCount;
    std::string pendingValue;
  };

  // argv is not copied and must outlive the reader.
  CCmdLine(int argc, const char* const* argv, bool colonMode);

  bool GetNextOption(CCmdLineOption& option, bool countPlain, bool recogniseOptions = true);
  bool GetValue(std::string& out);

  bool GetValue(int& out);
  bool GetValue(unsigned int& out);
  bool GetValue(long& out);
  bool GetValue(unsigned long& out);
  bool GetValue(short& out);
  bool GetValue(unsigned short& out);
  bool GetValue(char& out);
  bool GetValue(unsigned char& out);
  bool GetValue(double& out);
  bool GetValue(bool& out);

  bool HasArgCount(int n, bool exact) const;
  bool HasArgCountBetween(int min, int max) const;
  int GetPlainCount() const { return plainCount_; }

  State SaveState() const { return {nextIndex_, plainCount_, pendingValue_}; }
  void RestoreState(const State& state);

 private:
  std::string SplitNameValue(const std::string& argument);
  std::string TakePendingValue();
  template <typename T>
  bool ScanValue(const char* format, T& out);

  int argc_;
  const char* const* argv_;
  int nextIndex_ = 1;
  int plainCount_ = 0;
  std::string pendingValue_;
  bool colonMode_;
};
