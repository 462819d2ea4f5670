/*
 * Runs the database's further readers on one small database and compares their answers with the
 * values its plain twin is known to hold. Each test gets its own open handle from the fixture.
 * Several readers come in two forms: one takes a model name and finds the section through a field
 * of the model's line, the other, ending in _in, takes the section name itself. The last two tests
 * go beyond reading: one exports a model into a second file and opens that, the other calls the
 * readers that take no handle and use the static database instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "wizard/lib/tests/upsdb_fixture.h"
#include "wizard/lib/upsdb.h"

namespace {

using tessera::testkit::read_source_file;

// The database of the further readers.
class Readers : public UpsdbFixture {
 protected:
  Readers() : UpsdbFixture("wizard/lib/tests/data/readers.ups.txt") {}
};

TEST_F(Readers, IdentityVersionAndDate) {
  EXPECT_EQ(_upsdb_valid(db), 1);
  EXPECT_EQ(_upsdb_valid(nullptr), 0);
  std::string text;
  ASSERT_EQ(_upsdb_version_text(db, text), 1);
  EXPECT_EQ(text, "4.2.0.9");
  ASSERT_EQ(_upsdb_file_date(db, text), 1);
  EXPECT_EQ(text, "17.12.2026");
  UPSDB_IDENTITY identity;
  ASSERT_EQ(_upsdb_identity(db, &identity), 1);
  EXPECT_EQ(identity.oem, 77);
  EXPECT_EQ(upsdb_format_version(identity.version), "4.2.0.9");
  std::int32_t version[4] = {};
  // The answer 0 says that the version is incomplete, yet the numbers found are stored: "1.2"
  // gives 1 and 2, and the other two places stay 0.
  EXPECT_EQ(upsdb_parse_version("1.2", version), 0);
  EXPECT_EQ(upsdb_format_version(version), "1.2.0.0");
  EXPECT_EQ(_upsdb_model_count(db), 2);
}

// A second number of 0 or -1 matches whatever the first one is; otherwise the two must be equal. A
// null on either side matches nothing, even beside a 0.
TEST_F(Readers, NumberMatch) {
  const std::int32_t five = 5, six = 6, zero = 0, minus = -1;
  EXPECT_EQ(upsdb_number_match(&five, &five), 1);
  EXPECT_EQ(upsdb_number_match(&five, &six), 0);
  EXPECT_EQ(upsdb_number_match(&five, &zero), 1);
  EXPECT_EQ(upsdb_number_match(&five, &minus), 1);
  EXPECT_EQ(upsdb_number_match(nullptr, &zero), 0);
  EXPECT_EQ(upsdb_number_match(&five, nullptr), 0);
}

// The number is the index of the field in the model's line that names the section. The model name
// is compared without regard to case, and an unknown model answers 0 like a field that gives no
// section.
TEST_F(Readers, ModelSectionsByField) {
  std::string section;
  ASSERT_EQ(_upsdb_model_section(db, "alpha 700", 18, section), 1);
  EXPECT_EQ(section, "EVENTS");
  ASSERT_EQ(_upsdb_model_section(db, "Alpha 700", 29, section), 1);
  EXPECT_EQ(section, "T29");
  EXPECT_EQ(_upsdb_model_section(db, "Alpha 700", 25, section), 0);
  EXPECT_EQ(_upsdb_model_section(db, "Alpha 700", 13, section), 0);
  EXPECT_EQ(_upsdb_model_section(db, "Gamma", 18, section), 0);
  EXPECT_EQ(_upsdb_model_section_size(db, "Alpha 700", 14), 3);
  EXPECT_EQ(_upsdb_model_section_size(db, "Alpha 700", 18), 3);
  EXPECT_EQ(_upsdb_model_section_size(db, "Alpha 700", 29), 2);
  EXPECT_EQ(_upsdb_model_section_size(db, "Alpha 700", 23), 0);
  std::string line;
  ASSERT_EQ(_read_upsdb_line(db, line, "UPS", 1), 1);
  std::int16_t value = 0;
  // Field 25 gave no section above because it is read as a signed number.
  ASSERT_EQ(upsdb_line_field25(line.c_str(), &value), 1);
  EXPECT_EQ(value, -3);
}

TEST_F(Readers, TableRecords) {
  UpsNumberPair pair;
  ASSERT_EQ(_upsdb_read_pair(db, "Alpha 700", 1, &pair), 1);
  EXPECT_EQ(pair.number, 101);
  EXPECT_EQ(pair.value, -2);
  EXPECT_EQ(_upsdb_read_pair_in(db, "PAIRS", 2, &pair), 0);  // one field only

  std::int32_t reference = 0;
  ASSERT_EQ(_upsdb_read_reference(db, "Alpha 700", 1, &reference), 1);
  EXPECT_EQ(reference, 3);
  UpsVariable variable;
  // Follows the reference: the number in the section's line is looked up among the variables, and
  // the variable's record comes back in its place.
  ASSERT_EQ(_upsdb_read_reference_variable(db, "Alpha 700", 0, &variable), 1);
  EXPECT_EQ(variable.name, "VOLTAGE_OUT");

  UpsNumberText numberText;
  ASSERT_EQ(_upsdb_read_number_text(db, "Alpha 700", 0, &numberText), 1);
  EXPECT_EQ(numberText.number, 1);
  EXPECT_EQ(numberText.text, "Input voltage");
  // A line with a number and an empty text is still a complete record. Only following its number 5
  // to a variable fails, below.
  ASSERT_EQ(_upsdb_read_number_text_in(db, "NUMTEXT", 1, &numberText), 1);
  EXPECT_EQ(numberText.number, 5);
  EXPECT_EQ(numberText.text, "");
  EXPECT_EQ(_upsdb_read_number_text_variable(db, "Alpha 700", 1, &variable), 0);  // no variable 5
  ASSERT_EQ(_upsdb_read_number_text_variable(db, "Alpha 700", 0, &variable), 1);
  EXPECT_EQ(variable.name, "VOLTAGE_IN");

  UpsTextPair textPair;
  ASSERT_EQ(_upsdb_read_text_pair(db, "Beta 900", &textPair), 1);
  EXPECT_EQ(textPair.first, "Main screen");
  EXPECT_EQ(textPair.second, "main.htm");
  ASSERT_EQ(_upsdb_read_text_pair_in(db, "TEXTPAIR", 1, &textPair), 1);
  EXPECT_EQ(textPair.first, "Second");

  UpsTexts texts;
  ASSERT_EQ(_upsdb_read_six_texts(db, "TABLES", 0, &texts), 1);
  EXPECT_EQ(texts.t4, "e");
  EXPECT_EQ(texts.t5, "f");
  ASSERT_EQ(_upsdb_read_six_texts(db, "TABLES", 1, &texts), 1);
  EXPECT_EQ(texts.t4, "");
  EXPECT_EQ(texts.t5, "bb");
  ASSERT_EQ(_upsdb_read_four_texts(db, "TABLES", 1, &texts), 1);
  EXPECT_EQ(texts.t3, "d");
  EXPECT_EQ(_upsdb_read_four_texts(db, "TABLES", 3, &texts), 0);
  UpsTextTextNumber ttn;
  ASSERT_EQ(_upsdb_read_text_text_number(db, "TABLES", 2, &ttn), 1);
  EXPECT_EQ(ttn.second, "second");
  EXPECT_EQ(ttn.number, 42);
  EXPECT_EQ(_upsdb_read_text_text_number(db, "TABLES", 3, &ttn), 0);
}

TEST_F(Readers, Variables) {
  EXPECT_EQ(_upsdb_variable_count(db), 4);
  UpsVariable variable;
  ASSERT_EQ(_upsdb_variable_by_number(db, 3, &variable), 1);
  EXPECT_EQ(variable.name, "LOAD");
  EXPECT_EQ(variable.unit, "%");
  ASSERT_EQ(_upsdb_variable_by_name(db, "temp", &variable), 1);
  EXPECT_EQ(variable.number, 4);
  EXPECT_EQ(variable.value, 0);
  ASSERT_EQ(_upsdb_variable_by_line(db, 1, &variable), 1);
  EXPECT_EQ(variable.text, "Output voltage");
  EXPECT_EQ(variable.value, 1);
  // A failed lookup also empties the record, so nothing of the variable read just before is left
  // in it.
  EXPECT_EQ(_upsdb_variable_by_number(db, 9, &variable), 0);
  EXPECT_EQ(variable.name, "");
}

TEST_F(Readers, EventsAndTheirDump) {
  UpsEvent event;
  ASSERT_EQ(_upsdb_read_event(db, "Alpha 700", 0, &event), 1);
  EXPECT_EQ(upsdb_event_text(event), read_source_file("wizard/lib/tests/data/event_dump.txt"));

  ASSERT_EQ(_upsdb_read_event_in(db, "EVENTS", 1, &event), 1);
  EXPECT_EQ(event.Descript, "Battery low");
  EXPECT_EQ(event.TrueJob, "CFG");
  EXPECT_EQ(event.FalseJob, "");
  EXPECT_EQ(event.Always, 0);
  EXPECT_EQ(event.QMode, 0);
  EXPECT_EQ(_upsdb_read_event(db, "Alpha 700", 2, &event), 0);  // no alarm id

  event.dCountJobs = 2;
  event.bExecuteJob = {1, 0};
  // Each job flag is followed by its own semicolon, so 1 and 0 print as "1;0;". The cut starts at
  // dCountJobs and runs to the end, which shows that these are the last lines of the dump.
  const std::string text = upsdb_event_text(event);
  EXPECT_EQ(text.substr(text.find("dCountJobs")), "dCountJobs: 2\nbExecuteJob: 1;0;\n\n");
}

TEST_F(Readers, FunctionsAndTextBlocks) {
  // A null section name stands for a default list, here of two functions; that is why index 2 is
  // refused for it further down but found in ALPHA_FUNCS.
  EXPECT_EQ(_upsdb_function_count(db, nullptr), 2);
  EXPECT_EQ(_upsdb_function_count(db, "ALPHA_FUNCS"), 3);
  UpsFunction function;
  ASSERT_EQ(_upsdb_read_function(db, "ALPHA_FUNCS", 0, &function), 1);
  EXPECT_EQ(function.whole, "getv(a,b)");
  EXPECT_EQ(function.name, "getv");
  // Two arguments come back with a comma after each, while the single argument of the next
  // function has none.
  EXPECT_EQ(function.args, "a,b,");
  EXPECT_EQ(function.text1, "get value");
  ASSERT_EQ(_upsdb_read_function(db, "ALPHA_FUNCS", 1, &function), 1);
  EXPECT_EQ(function.args, "a");
  EXPECT_EQ(function.number3, 1);
  ASSERT_EQ(_upsdb_read_function(db, "ALPHA_FUNCS", 2, &function), 1);
  EXPECT_EQ(function.name, "extra");
  EXPECT_EQ(_upsdb_read_function(db, nullptr, 2, &function), 0);

  // Both readers append to the text they are given, so what stood there before stays in front.
  std::string text = "before\n";
  ASSERT_EQ(_upsdb_main_text(db, "SHARED", text), 1);
  ASSERT_EQ(_upsdb_lib_text(db, "SHARED", text), 1);
  EXPECT_EQ(text, "before\nline one\nline two\nlib one\n");
  EXPECT_EQ(_upsdb_main_text(db, "Alpha", text), 0);
}

TEST_F(Readers, ExportedModelReadsBack) {
  const std::string exported = dir.file("export.ups");
  PROFILE* target = _create_profile(exported.c_str(), PROFILE_WRITE_SCRAMBLED);
  ASSERT_NE(target, nullptr);
  // Pairs (field 14), events (field 18) and the code block (field 23) with its _CODE twin.
  const std::uint32_t mask = (1u << 0) | (1u << 4) | (1u << 9);
  // Bit n of the mask selects field 14 + n: field 18 is bit 4 and field 23 is bit 9.
  EXPECT_EQ(_upsdb_export_model(db, "Alpha 700", target, mask), 1);
  EXPECT_EQ(_upsdb_export_model(db, "alpha 700", target, mask), 0);  // the case counts
  // The target must be destroyed before the file is opened again, as this is what completes the
  // file on disk.
  ASSERT_EQ(_destroy_profile(&target), 1);

  UPSDB* copy = _open_upsdb(exported.c_str());
  ASSERT_NE(copy, nullptr);
  UPSDB_IDENTITY identity;
  _upsdb_identity(copy, &identity);
  EXPECT_EQ(identity.oem, 77);
  UPSMODEL model;
  ASSERT_EQ(_read_ups_model_by_name(copy, &model, "Alpha 700"), 1);
  EXPECT_EQ(model.model_number, 0x700);
  EXPECT_EQ(_upsdb_model_count(copy), 1);
  EXPECT_EQ(_upsdb_section_size(copy, "PAIRS"), 3);
  EXPECT_EQ(_upsdb_section_size(copy, "EVENTS"), 3);
  // Its field was not in the mask, so the section has no lines in the copy.
  EXPECT_EQ(_upsdb_section_size(copy, "NUMTEXT"), 0);
  std::string text;
  ASSERT_EQ(_upsdb_section_text(copy, "CODEBLK_CODE", text), 1);
  EXPECT_EQ(text, "code b\n");
  // The variables that the reference sections name, in the order met: 1 (field 16), 2, 3.
  EXPECT_EQ(_upsdb_variable_count(copy), 3);
  // Variables follow the references and not the mask: field 16 was not selected, yet the variable
  // it names comes first. The fourth variable of the source is not among those named and is left
  // out.
  UpsVariable variable;
  ASSERT_EQ(_upsdb_variable_by_line(copy, 0, &variable), 1);
  EXPECT_EQ(variable.name, "VOLTAGE_IN");
  ASSERT_EQ(_upsdb_variable_by_line(copy, 2, &variable), 1);
  EXPECT_EQ(variable.name, "LOAD");
  _close_upsdb(copy);
}

TEST_F(Readers, StaticTwinsReadTheStaticDatabase) {
  // Opens the same file a second time, next to the fixture's own handle. After the close the
  // readers without a handle answer 0.
  ASSERT_EQ(_open_static_upsdb(path.c_str()), 1);
  UpsEvent event;
  EXPECT_EQ(_upsdb_read_event("Beta 900", 0, &event), 1);
  EXPECT_EQ(event.Name, "POWERFAIL");
  UpsVariable variable;
  EXPECT_EQ(_upsdb_variable_by_name("load", &variable), 1);
  EXPECT_EQ(_upsdb_model_count(), 2);
  _close_static_upsdb();
  EXPECT_EQ(_upsdb_model_count(), 0);
}

}  // namespace
