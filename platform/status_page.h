#pragma once
// The status page net.shtml of first- and second-generation adapters as Lookout's probe and
// Firmhand's multi-flash pages read it: table rows that pair a label cell with a value cell,
// each label written in one of four forms. The update server's answer page has the same cells.
#include <string>

// Finds the first occurrence of marker; one at the very first character of the page does
// not count. The cell text runs from after the marker to the next '<' or the page's end;
// a non-empty cell text replaces value. True when the marker was found.
bool GetCellText(const std::string& marker, const std::string& page, std::string& value);

enum class StatusLabel { Hardware, Firmware, MacAddress, UpsManufacturer, Location };

// What a label's marker followed by an empty cell means: Lookout takes the empty value, the
// multi-flash pages look for the label's next form.
enum class EmptyCell { Taken, Skipped };

// The value of a label: the cell after the first of its four markers found in the page (with
// EmptyCell::Skipped, the first whose cell is not empty); empty when there is none.
std::string ReadStatusLabel(StatusLabel label, const std::string& page, EmptyCell empty = EmptyCell::Taken);
