// Error numbers in their Windows form and the texts the system shows for them.
//
// Stored data, logs and the result-code mapping use the Windows numbering, so Linux errno values
// are translated here, by meaning of the name, never by value (the two numberings part after 34).
#pragma once

#include <cstdint>

namespace pal {

// The C library error numbers as the Windows C library numbers them.
namespace crt {
inline constexpr int32_t EPERM_ = 1;
inline constexpr int32_t ENOENT_ = 2;
inline constexpr int32_t ESRCH_ = 3;
inline constexpr int32_t EINTR_ = 4;
inline constexpr int32_t EIO_ = 5;
inline constexpr int32_t ENXIO_ = 6;
inline constexpr int32_t E2BIG_ = 7;
inline constexpr int32_t ENOEXEC_ = 8;
inline constexpr int32_t EBADF_ = 9;
inline constexpr int32_t ECHILD_ = 10;
inline constexpr int32_t EAGAIN_ = 11;
inline constexpr int32_t ENOMEM_ = 12;
inline constexpr int32_t EACCES_ = 13;
inline constexpr int32_t EFAULT_ = 14;
inline constexpr int32_t EBUSY_ = 16;
inline constexpr int32_t EEXIST_ = 17;
inline constexpr int32_t EXDEV_ = 18;
inline constexpr int32_t ENODEV_ = 19;
inline constexpr int32_t ENOTDIR_ = 20;
inline constexpr int32_t EISDIR_ = 21;
inline constexpr int32_t EINVAL_ = 22;
inline constexpr int32_t ENFILE_ = 23;
inline constexpr int32_t EMFILE_ = 24;
inline constexpr int32_t ENOTTY_ = 25;
inline constexpr int32_t EFBIG_ = 27;
inline constexpr int32_t ENOSPC_ = 28;
inline constexpr int32_t ESPIPE_ = 29;
inline constexpr int32_t EROFS_ = 30;
inline constexpr int32_t EMLINK_ = 31;
inline constexpr int32_t EPIPE_ = 32;
inline constexpr int32_t EDOM_ = 33;
inline constexpr int32_t ERANGE_ = 34;
inline constexpr int32_t EDEADLK_ = 36;
inline constexpr int32_t ENAMETOOLONG_ = 38;
inline constexpr int32_t ENOLCK_ = 39;
inline constexpr int32_t ENOSYS_ = 40;
inline constexpr int32_t ENOTEMPTY_ = 41;
inline constexpr int32_t EILSEQ_ = 42;
inline constexpr int32_t STRUNCATE_ = 80;
// Windows' number for "some other error"; what an errno without a counterpart becomes.
inline constexpr int32_t EOTHER_ = 131;
}  // namespace crt

// The Windows C library number of a Linux errno; 0 stays 0. Errnos without a counterpart of the
// same name become EIO_ when they report a device or medium failure (ENOTBLK, ENOMEDIUM,
// EMEDIUMTYPE, EREMOTEIO, ESTALE, EUCLEAN, ENOLINK, ECOMM) and EOTHER_ otherwise; the result-code
// mapping reads EOTHER_ as ZTError::eSomeError.
int32_t crtErrorFromErrno(int posixErrno);

// The message for a Windows C library number, "Unknown error" for numbers it does not name.
// Never null; the texts are static.
const char16_t* crtErrorText(int32_t windowsCrtNumber);

// Bit 29 marks Win32-style codes that are not the system's own.
inline constexpr uint32_t kWin32FromErrnoFlag = 0x20000000u;

// The Win32 error number of a Linux errno, chosen as the error Windows reports in the same
// situation; 0 stays 0. An errno without a Win32 counterpart comes back as
// kWin32FromErrnoFlag | errno (low 16 bits), so logs keep its origin; it has no system text.
uint32_t win32ErrorFromErrno(int posixErrno);

// The system's one-line text for a Win32 error number or an HRESULT, without a trailing line
// break; an HRESULT of facility Win32 (0x8007xxxx) answers the text of its Win32 number. Null
// when the system has no text for the code.
const char16_t* systemErrorText(uint32_t code);

}  // namespace pal
