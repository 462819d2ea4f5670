/*
 * Runs small made-up pages through GetCellText and ReadStatusLabel. The first suite searches for
 * one marker and checks both the found flag and what became of a value set beforehand. The second
 * reads each page twice, once for each way of treating an empty cell, so a case shows where the
 * two readings part.
 */
#include "platform/status_page.h"

#include <gtest/gtest.h>

namespace {

struct CellCase {
  const char* name;
  std::string page;
  bool found;
  std::string value;  // starts as "old"
};

const std::string kMac = "MAC&nbsp;Address</td><td class=\"mainb\">";

class CellText : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellText, FollowsTheMarker) {
  // The start value shows whether the call wrote anything: a found marker with an empty cell gives
  // true and still "old".
  std::string value = "old";
  EXPECT_EQ(GetCellText(kMac, GetParam().page, value), GetParam().found);
  EXPECT_EQ(value, GetParam().value);
}

// In SecondOccurrenceIsNotLookedFor the page starts with the marker, so the search stops at offset
// 0 and the later cell b is not reached.
INSTANTIATE_TEST_SUITE_P(
    Pages, CellText,
    ::testing::Values(
        CellCase{"CellUpToTheNextTag", "<tr><td>" + kMac + "00-11</td></tr>", true, "00-11"},
        CellCase{"CellAtTheEndOfThePage", "<td>" + kMac + "00-11 end", true, "00-11 end"},
        CellCase{"MarkerAtOffsetZeroDoesNotCount", kMac + "00-11</td>", false, "old"},
        CellCase{"SecondOccurrenceIsNotLookedFor", kMac + "a</td>" + kMac + "b</td>", false, "old"},
        CellCase{"EmptyCellKeepsTheValue", "<td>" + kMac + "</td>", true, "old"},
        CellCase{"MissingMarker", "<td>MAC Address</td><td>x</td>", false, "old"},
        CellCase{"CaseMatters", "<td>mac&nbsp;address</td><td class=\"mainb\">x</td>", false, "old"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FirmwareCase {
  const char* name;
  std::string page;
  std::string taken;    // Lookout's reading
  std::string skipped;  // the multi-flash pages' reading
};

class FirmwareLabel : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(FirmwareLabel, IsReadFromItsFirstFormThere) {
  // Leaves the third argument out, so the default, Taken, is tested too.
  EXPECT_EQ(ReadStatusLabel(StatusLabel::Firmware, GetParam().page), GetParam().taken);
  EXPECT_EQ(ReadStatusLabel(StatusLabel::Firmware, GetParam().page, EmptyCell::Skipped), GetParam().skipped);
}

// In EmptyWideCellFirst the wide form is found first with an empty cell: Taken ends there, Skipped
// goes on to the narrow form and reads AX310 v 4.31.
INSTANTIATE_TEST_SUITE_P(
    Pages, FirmwareLabel,
    ::testing::Values(
        FirmwareCase{
            "WrittenByTheScript",
            "<tr><td>_dw(\"AX310 Firmware\")</script></td><td class=\"mainb\">AX310 v 4.30</td></tr>",
            "AX310 v 4.30", "AX310 v 4.30"},
        FirmwareCase{"EmptyWideCellFirst",
                     "<td>AX310&nbsp;Firmware</td><td class=\"mainb\" width=\"100%\"></td>"
                     "<td>AX310&nbsp;Firmware</td><td class=\"mainb\">AX310 v 4.31</td>",
                     "", "AX310 v 4.31"},
        FirmwareCase{"NoFirmwareRow", "<html></html>", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
