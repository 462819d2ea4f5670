#pragma once
// Win32 error numbers, as callers store and test them (a directory object's `lastError`),
// derived from errno, and the COM result codes built from them. They belong to the base
// library, which depends on nothing else of ours.
#include <cstdint>

// Result codes of thread Run operations and file functions; negative means failure.
using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

namespace win32 {

inline constexpr int kErrorSuccess = 0;
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorNotEnoughMemory = 8;
inline constexpr int kErrorNotSameDevice = 17;
inline constexpr int kErrorSharingViolation = 32;
inline constexpr int kErrorLockViolation = 33;
inline constexpr int kErrorFileExists = 80;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorDiskFull = 112;
inline constexpr int kErrorDirNotEmpty = 145;
inline constexpr int kErrorAlreadyExists = 183;
inline constexpr int kErrorFilenameExcedRange = 206;
inline constexpr int kErrorDirectory = 267;

// Maps an errno value to the Win32 error of the same meaning. ENOENT is "file not found";
// callers that know the directory itself is missing report kErrorPathNotFound. Values
// without a counterpart are returned unchanged.
int win32_error_from_errno(int err);

// The Win32 error of the calling thread's errno.
int last_win32_error();

// HRESULT_FROM_WIN32: a code above 0 becomes 0x8007xxxx with its low 16 bits; 0 and
// negative values pass unchanged.
HRESULT hresult_from_error(int win32_error);

}  // namespace win32
