/*
 * Turns errno values into Win32 error numbers by a linear search of one table, and those numbers
 * into HRESULTs by putting a fixed prefix above their low 16 bits.
 */
#include "support/win32_error.h"

#include <cerrno>

namespace win32 {

namespace {
struct Mapping {
  int err;
  int win32;
};

// The search returns the first match, so a second row for the same errno value would have no
// effect. On Linux EWOULDBLOCK equals EAGAIN, so its row covers both.
constexpr Mapping kTable[] = {
    {0, kErrorSuccess},
    {EPERM, kErrorAccessDenied},
    {ENOENT, kErrorFileNotFound},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EACCES, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EBUSY, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {EWOULDBLOCK, kErrorLockViolation},
    {EEXIST, kErrorAlreadyExists},
    {EXDEV, kErrorNotSameDevice},
    {ENOTDIR, kErrorPathNotFound},
    {EISDIR, kErrorAccessDenied},
    {EINVAL, kErrorInvalidParameter},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ELOOP, kErrorPathNotFound},
};
}  // namespace

int win32_error_from_errno(int err) {
  for (const Mapping& m : kTable) {
    if (m.err == err) return m.win32;
  }
  return err;
}

// Call this right after the failing call, since later library calls may overwrite errno.
int last_win32_error() { return win32_error_from_errno(errno); }

HRESULT hresult_from_error(int win32_error) {
  if (win32_error <= 0) return win32_error;
  // Error 87 (0x57) gives 0x80070057, the value of E_INVALIDARG.
  return static_cast<HRESULT>(0x80070000u | (static_cast<unsigned>(win32_error) & 0xFFFFu));
}

}  // namespace win32
