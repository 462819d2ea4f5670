/*
 * Brings a kept voltkeep.cfg into the character set the new firmware expects, in two steps: the
 * "encoding" key is edited through the profile, then the whole file is converted.
 */
#include "wizard/convert_config.h"

#include "support/charset.h"
#include "support/paths.h"
#include "support/profile_scope.h"
#include "wizard/log_trace.h"

namespace {

constexpr int kLastLatin1Major = 4;

}  // namespace

bool ConvertConfig(const std::string& tempDir, int deviceMajor, int newMajor) {
  // An unknown version, 0, falls on the ISO-8859-1 side.
  const bool deviceLatin1 = deviceMajor <= kLastLatin1Major;
  if (deviceLatin1 == (newMajor <= kLastLatin1Major)) return true;
  const bool toUtf8 = deviceLatin1;

  const std::string path = join_path(tempDir, "voltkeep.cfg");
  GlobalProfileScope config(path, PROFILE_WRITE);
  if (!config.open()) {
    log_and_trace("ConvertConfig: can't open INI <" + path + ">");
    return false;
  }
  if (toUtf8) {
    std::string encoding;
    config.read(PROFILE_HIDDEN_SECTION, "encoding", encoding);
    const std::string named = to_upper(encoding);
    // A file already marked as UTF-8 is left alone, since converting it again would garble its
    // non-ASCII characters.
    if (named == "UTF-8" || named == "UTF8") return true;
    config.write(PROFILE_HIDDEN_SECTION, "encoding", "UTF-8");
  } else {
    config.write(PROFILE_HIDDEN_SECTION, "encoding", "");  // an empty value removes the key
  }
  // Closed before the conversion, which works on the same file by its path.
  if (!config.close()) return false;
  return toUtf8 ? convert_file_charset(path.c_str(), "ISO-8859-1", "UTF-8") != 0
                : convert_file_charset(path.c_str(), "UTF-8", "ISO-8859-1") != 0;
}
