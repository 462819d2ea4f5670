/*
 * Fills settings for a scan of one subnet range, with autoscan off.
 */
#include "tests/testkit/lookout_window_fakes.h"

LookoutSettings SubnetScan(const std::string& subnet, int start, int end) {
  LookoutSettings app;
  app.autoscan = false;
  app.scanSubnet = true;
  app.selSubnet = subnet;
  app.rangeStart = start;
  app.rangeEnd = end;
  return app;
}
