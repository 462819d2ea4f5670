#pragma once
// The Win32 error numbers and result codes live in the support library, the base that
// depends on nothing else of ours (its functions come with it); here they keep their
// `platform::` names.
#include "support/win32_error.h"

namespace platform {
using namespace win32;
}  // namespace platform
