#pragma once
// A message that flash.log and the debug trace both record.
#include <string>

#include "support/debug_report.h"
#include "wizard/firmhand_app.h"

inline void log_and_trace(const std::string& text) {
  theApp.Log(text);
  YDbgTrace("%s\n", text.c_str());
}
