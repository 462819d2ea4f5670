#pragma once
// The version banners the simulated adapter answers with before and after an update on the
// test roads: firmware 4.26 with boot loader 1.23, and 4.30 with the newer 1.24.
#include <string>

namespace tessera::testkit {

inline const std::string kOldVersionText = "Tessera 4.26 KRX2/XS, Rel. C, ROM-Version: 1.23";
inline const std::string kNewVersionText = "Tessera 4.30 KRX2/XS, Rel. C, ROM-Version: 1.24";

}  // namespace tessera::testkit
