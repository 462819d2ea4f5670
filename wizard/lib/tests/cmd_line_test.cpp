/*
 * Checks how CCmdLine walks an argument vector and how CCmdLineOption describes each argument.
 * Every test builds an Args, hands its argc and argv to a reader, and steps with GetNextOption;
 * GetValue then asks for the value of the argument just returned. The order of these calls
 * matters, since a value may use up the next argument. Two parameterized suites cover parsing and
 * name comparison, and the remaining tests cover position, counting and typed conversion.
 */
#include "wizard/lib/cmd_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns an argument vector whose first entry is the program name.
struct Args {
  // The program name goes in before the pointers are taken, since inserting moves the strings and
  // would leave earlier pointers stale. For the same reason texts must not change afterwards, and
  // a copy of an Args would still point into the original.
  explicit Args(std::vector<std::string> a) : texts(std::move(a)) {
    texts.insert(texts.begin(), "prog");
    for (auto& t : texts) pointers.push_back(t.c_str());
  }
  int argc() const { return static_cast<int>(pointers.size()); }
  const char* const* argv() const { return pointers.data(); }
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
};

// What the first argument should parse to. value counts only when hasValue is true; name is
// expected without the leading "-" or "/".
struct OptionCase {
  std::vector<std::string> args;
  bool colonMode;
  bool isOption;
  std::string name;
  bool hasValue;
  std::string value;
};

class FirstOption : public testing::TestWithParam<OptionCase> {};

TEST_P(FirstOption, NameAndValue) {
  const auto& c = GetParam();
  Args args(c.args);
  CCmdLine reader(args.argc(), args.argv(), c.colonMode);
  CCmdLineOption option;
  ASSERT_TRUE(reader.GetNextOption(option, true));
  EXPECT_EQ(option.isOption, c.isOption);
  EXPECT_EQ(option.name, c.name);
  // The marker shows that a GetValue that fails leaves the caller's string alone.
  std::string value = "untouched";
  EXPECT_EQ(reader.GetValue(value), c.hasValue);
  EXPECT_EQ(value, c.hasValue ? c.value : "untouched");
}

// In colon mode "-a:b:c" splits at the first colon into "a" and "b:c"; without it the whole text
// is the name. "-ip:" has nothing after its colon, so the value comes from the next argument. Only
// one leading dash is removed, which makes "--ip" the option "-ip". A following argument is taken
// as the value even when it looks like an option, as "-e" and "/x" show.
INSTANTIATE_TEST_SUITE_P(CmdLine, FirstOption,
                         testing::Values(OptionCase{{"-ip", "10.0.0.1"}, true, true, "ip", true, "10.0.0.1"},
                                         OptionCase{
                                             {"/ip:10.0.0.1", "x"}, true, true, "ip", true, "10.0.0.1"},
                                         OptionCase{{"-ip:", "x"}, true, true, "ip", true, "x"},
                                         OptionCase{{"-a:b:c"}, true, true, "a", true, "b:c"},
                                         OptionCase{{"-a:b:c"}, false, true, "a:b:c", false, ""},
                                         OptionCase{{"--ip"}, true, true, "-ip", false, ""},
                                         OptionCase{{"-"}, true, true, "", false, ""},
                                         OptionCase{{""}, true, false, "", false, ""},
                                         OptionCase{{"-ip", "-e"}, true, true, "ip", true, "-e"},
                                         OptionCase{{"ip", "/x"}, true, false, "ip", true, "/x"}));

TEST(CmdLine, ValueFromNextArgumentIsConsumed) {
  Args args({"-ip", "10.0.0.1"});
  CCmdLine reader(args.argc(), args.argv(), true);
  CCmdLineOption option;
  std::string value;
  ASSERT_TRUE(reader.GetNextOption(option, true));
  ASSERT_TRUE(reader.GetValue(value));
  // The address was used up as the value, so no argument is left.
  EXPECT_FALSE(reader.GetNextOption(option, true));
}

TEST(CmdLine, ColonValueDoesNotReadFurther) {
  Args args({"/ip:10.0.0.1", "-e"});
  CCmdLine reader(args.argc(), args.argv(), true);
  CCmdLineOption option;
  std::string value;
  ASSERT_TRUE(reader.GetNextOption(option, true));
  ASSERT_TRUE(reader.GetValue(value));
  // The value came from inside the first argument, so "-e" must still be there as the next one.
  ASSERT_TRUE(reader.GetNextOption(option, true));
  EXPECT_TRUE(option.IsOption("e", false));
}

TEST(CmdLine, MissingValueLeavesPositionUnchanged) {
  Args args({"plain", "-ip"});
  CCmdLine reader(args.argc(), args.argv(), true);
  CCmdLineOption option;
  ASSERT_TRUE(reader.GetNextOption(option, true));
  // The second step reaches "-ip", the last argument, so GetValue has nowhere to take a value
  // from.
  ASSERT_TRUE(reader.GetNextOption(option, true));
  const auto before = reader.SaveState();
  std::string value;
  EXPECT_FALSE(reader.GetValue(value));
  const auto after = reader.SaveState();
  EXPECT_EQ(after.nextIndex, before.nextIndex);
  EXPECT_EQ(after.plainCount, before.plainCount);
  EXPECT_EQ(reader.GetPlainCount(), 1);
}

struct NameCase {
  std::string argument;
  bool caseSensitive;
  bool matches;
};

class OptionName : public testing::TestWithParam<NameCase> {};

TEST_P(OptionName, ComparesAsAsked) {
  const auto& c = GetParam();
  Args args({c.argument});
  CCmdLine reader(args.argc(), args.argv(), true);
  CCmdLineOption option;
  ASSERT_TRUE(reader.GetNextOption(option, false));
  EXPECT_EQ(option.IsOption("IP", c.caseSensitive), c.matches);
}

// The option is compared with "IP". The last two cases lack a prefix and so must not match,
// although the letters of "IP" agree exactly.
INSTANTIATE_TEST_SUITE_P(CmdLine, OptionName,
                         testing::Values(NameCase{"-ip", false, true}, NameCase{"/Ip", false, true},
                                         NameCase{"-IP", false, true}, NameCase{"-ip", true, false},
                                         NameCase{"-IP", true, true}, NameCase{"ip", false, false},
                                         NameCase{"IP", true, false}));

TEST(CmdLine, HelpOptions) {
  for (const char* arg : {"-h", "/H", "-?"}) {
    Args args({arg});
    CCmdLine reader(args.argc(), args.argv(), true);
    CCmdLineOption option;
    ASSERT_TRUE(reader.GetNextOption(option, false));
    EXPECT_TRUE(option.IsHelp()) << arg;
  }
  // The longer spelling is an ordinary option, not a request for help.
  Args args({"-help"});
  CCmdLine reader(args.argc(), args.argv(), true);
  CCmdLineOption option;
  ASSERT_TRUE(reader.GetNextOption(option, false));
  EXPECT_FALSE(option.IsHelp());
}

// Positions count plain arguments from 1, not places in argv: "b" is argv[3] but has position 2.
// Nobody asks for the value of "-x", so "b" stays a plain argument.
TEST(CmdLine, PlainArgumentsAreCounted) {
  Args args({"a", "-x", "b", "c"});
  CCmdLine reader(args.argc(), args.argv(), true);
  CCmdLineOption option;
  std::vector<int> positions;
  while (reader.GetNextOption(option, true))
    if (!option.IsOptionArg()) positions.push_back(option.GetPosition());
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(reader.GetPlainCount(), 3);
  // Four arguments follow the program name, which is not counted. With true the number must fit
  // exactly; with false it is a minimum, so 3 passes and 5 fails. The lower bound of the range is
  // included.
  EXPECT_TRUE(reader.HasArgCount(4, true));
  EXPECT_TRUE(reader.HasArgCount(3, false));
  EXPECT_FALSE(reader.HasArgCount(5, false));
  EXPECT_TRUE(reader.HasArgCountBetween(4, 6));
  EXPECT_FALSE(reader.HasArgCountBetween(5, 6));
}

// Numbers follow their prefix: 0x1f is 16 + 15 = 31, and octal 017 is 8 + 7 = 15. A char takes the
// first letter of "xyz", and the non-zero 7 reads as true. The last option has no value, so its
// variable must keep 42.
TEST(CmdLine, TypedValues) {
  Args args({"-n", "0x1f", "-o:017", "-c", "xyz", "-d", "2.5", "-b", "7", "-u"});
  CCmdLine reader(args.argc(), args.argv(), true);
  CCmdLineOption option;
  int n = 0, o = 0;
  char c = 0;
  double d = 0;
  bool b = false;
  unsigned short untouched = 42;
  ASSERT_TRUE(reader.GetNextOption(option, false));
  ASSERT_TRUE(reader.GetValue(n));
  ASSERT_TRUE(reader.GetNextOption(option, false));
  ASSERT_TRUE(reader.GetValue(o));
  ASSERT_TRUE(reader.GetNextOption(option, false));
  ASSERT_TRUE(reader.GetValue(c));
  ASSERT_TRUE(reader.GetNextOption(option, false));
  ASSERT_TRUE(reader.GetValue(d));
  ASSERT_TRUE(reader.GetNextOption(option, false));
  ASSERT_TRUE(reader.GetValue(b));
  ASSERT_TRUE(reader.GetNextOption(option, false));
  EXPECT_FALSE(reader.GetValue(untouched));
  EXPECT_EQ(n, 31);
  EXPECT_EQ(o, 15);
  EXPECT_EQ(c, 'x');
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_TRUE(b);
  EXPECT_EQ(untouched, 42);
}

}  // namespace
