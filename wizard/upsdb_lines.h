#pragma once
// Lines of a UPS model database as the configuration merge and the model check read them:
// fields counted from 1, the model's line in [UPS] found by its exact name, and event lines
// matched by their description. A line longer than the format allows matches nothing.
#include <string>

#include "wizard/lib/upsdb.h"

// text without '"', TAB, LF, CR and blanks at both ends.
std::string trim_quotes(const std::string& text);
// Field n (from 1, empty fields counting) of text, trimmed with trim_quotes.
std::string get_field_trimmed(const char* separator, const std::string& text, int n);

// The first [UPS] line whose field 1 is the model exactly (case counts).
bool find_model_line(UPSDB* db, const std::string& model, std::string* line);

// The section of the model's event lines: field 19 of its [UPS] line.
std::string model_event_section(const std::string& modelLine);
// Whether two event lines have the same description (field 3) exactly.
bool same_event(const std::string& a, const std::string& b);
// The number of the first line of section that is the same event as eventLine; -1 when none is.
int find_event_line(UPSDB* db, const std::string& section, const std::string& eventLine);

// Classifiers of one event line: the description names the AUX port; the condition belongs
// to the PW2 or RSEN2 alarms; the condition is a CELLORA state.
bool is_aux_event(const std::string& eventLine);
bool is_pw2_event(const std::string& eventLine);
bool is_cellora_state_event(const std::string& eventLine);
