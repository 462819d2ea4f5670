#pragma once
// The character set of a kept configuration: firmware up to major version 4 keeps
// voltkeep.cfg in ISO-8859-1, firmware from 5 on in UTF-8 and says so in its "encoding" key.
#include <string>

// Converts tempDir/voltkeep.cfg when the device's and the new firmware's major versions
// (0 when one is not known) lie on different sides of that line; true when nothing was to be
// done or the conversion succeeded.
bool ConvertConfig(const std::string& tempDir, int deviceMajor, int newMajor);
