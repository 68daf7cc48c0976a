#include "pal/text/PalErrorText.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "pal/base/PalTypes.h"

namespace pal {
namespace {

// Linux gives these pairs one value each; a second case label would not compile.
static_assert(EWOULDBLOCK == EAGAIN && EDEADLOCK == EDEADLK && ENOTSUP == EOPNOTSUPP);

// Indexed by the Windows C library number; null where the numbering has a gap.
constexpr const char16_t* kCrtTexts[] = {
    u"No error",                             // 0
    u"Operation not permitted",              // EPERM_
    u"No such file or directory",            // ENOENT_
    u"No such process",                      // ESRCH_
    u"Interrupted function call",            // EINTR_
    u"Input/output error",                   // EIO_
    u"No such device or address",            // ENXIO_
    u"Argument list too long",               // E2BIG_
    u"Exec format error",                    // ENOEXEC_
    u"Bad file descriptor",                  // EBADF_
    u"No child processes",                   // ECHILD_
    u"Resource temporarily unavailable",     // EAGAIN_
    u"Not enough space",                     // ENOMEM_
    u"Permission denied",                    // EACCES_
    u"Bad address",                          // EFAULT_
    nullptr,                                 // 15
    u"Device or resource busy",              // EBUSY_
    u"File exists",                          // EEXIST_
    u"Improper link",                        // EXDEV_
    u"No such device",                       // ENODEV_
    u"Not a directory",                      // ENOTDIR_
    u"Is a directory",                       // EISDIR_
    u"Invalid argument",                     // EINVAL_
    u"Too many open files in system",        // ENFILE_
    u"Too many open files",                  // EMFILE_
    u"Inappropriate I/O control operation",  // ENOTTY_
    nullptr,                                 // 26
    u"File too large",                       // EFBIG_
    u"No space left on device",              // ENOSPC_
    u"Invalid seek",                         // ESPIPE_
    u"Read-only file system",                // EROFS_
    u"Too many links",                       // EMLINK_
    u"Broken pipe",                          // EPIPE_
    u"Domain error",                         // EDOM_
    u"Result too large",                     // ERANGE_
    nullptr,                                 // 35
    u"Resource deadlock avoided",            // EDEADLK_
    nullptr,                                 // 37
    u"Filename too long",                    // ENAMETOOLONG_
    u"No locks available",                   // ENOLCK_
    u"Function not implemented",             // ENOSYS_
    u"Directory not empty",                  // ENOTEMPTY_
    u"Illegal byte sequence",                // EILSEQ_
};
static_assert(std::size(kCrtTexts) == crt::EILSEQ_ + 1);

struct SystemText {
  uint32_t code;
  const char16_t* text;
};

// Sorted by code for the binary search; HRESULTs sort after all Win32 numbers.
constexpr SystemText kSystemTexts[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path."},
    {4, u"The system cannot open any more files."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory is available to process this command."},
    {14, u"Not enough memory is available to complete this operation."},
    {17, u"The file cannot be moved to a different disk drive."},
    {19, u"The media is write protected."},
    {20, u"The system cannot find the device."},
    {21, u"The device is not ready."},
    {32, u"The process cannot access the file because another process is using it."},
    {39, u"The disk is full."},
    {50, u"The request is not supported."},
    {64, u"The network name is no longer available."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {112, u"There is not enough space on the disk."},
    {120, u"This function is not supported on this system."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The module could not be found."},
    {127, u"The procedure could not be found."},
    {128, u"There are no child processes to wait for."},
    {132, u"The file pointer cannot be set on this device or file."},
    {145, u"The directory is not empty."},
    {170, u"The requested resource is in use."},
    {183, u"Cannot create a file when that file already exists."},
    {193, u"The file is not a valid application."},
    {206, u"The filename or extension is too long."},
    {223, u"The file size exceeds the allowed limit."},
    {234, u"More data is available."},
    {258, u"The wait operation timed out."},
    {259, u"No more data is available."},
    {288, u"Attempt to release mutex not owned by caller."},
    {298, u"Too many posts were made to a semaphore."},
    {534, u"An arithmetic result is too large for its type."},
    {995, u"The I/O operation was aborted because of a thread exit or an application request."},
    {997, u"An overlapped I/O operation is in progress."},
    {998, u"Invalid access to memory location."},
    {1009, u"The configuration registry database is corrupt."},
    {1010, u"The configuration registry key is invalid."},
    {1016, u"An I/O operation initiated by the registry failed and could not be recovered."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1056, u"An instance of the service is already running."},
    {1060, u"The service is not installed."},
    {1073, u"The service already exists."},
    {1113, u"No mapping for the Unicode character exists in the target code page."},
    {1117, u"The request could not be performed because of an I/O device error."},
    {1131, u"A potential deadlock condition has been detected."},
    {1142, u"The file system does not support more links to this file."},
    {1225, u"The remote computer refused the network connection."},
    {1231, u"The network location cannot be reached."},
    {1232, u"The remote host cannot be reached."},
    {1236, u"The network connection was aborted by the local system."},
    {1332, u"No mapping between account names and security IDs was done."},
    {1444, u"Invalid thread identifier."},
    {1450, u"Insufficient system resources exist to complete the requested service."},
    {1460, u"This operation returned because the timeout period expired."},
    {1722, u"The RPC server is unavailable."},
    {1726, u"The remote procedure call failed."},
    {1727, u"The remote procedure call failed and did not execute."},
    {1816, u"Not enough quota is available to process this command."},
    {1921, u"The name of the file cannot be resolved by the system."},
    {2250, u"This network connection does not exist."},
    {0x80004001u, u"Not implemented"},
    {0x80004002u, u"No such interface supported"},
    {0x80004003u, u"Invalid pointer"},
    {0x80004004u, u"Operation aborted"},
    {0x80004005u, u"Unspecified error"},
    {0x8000FFFFu, u"Catastrophic failure"},
    {0x80010108u, u"The object invoked has disconnected from its clients."},
    {0x8002000Bu, u"Invalid index."},
};

constexpr bool sortedByCode() {
  for (size_t i = 1; i < std::size(kSystemTexts); ++i)
    if (kSystemTexts[i - 1].code >= kSystemTexts[i].code) return false;
  return true;
}
static_assert(sortedByCode(), "the binary search needs the texts sorted by code");

}  // namespace

int32_t crtErrorFromErrno(int posixErrno) {
  switch (posixErrno) {
    case 0: return 0;
    case EPERM: return crt::EPERM_;
    case ENOENT: return crt::ENOENT_;
    case ESRCH: return crt::ESRCH_;
    case EINTR: return crt::EINTR_;
    case EIO: return crt::EIO_;
    case ENXIO: return crt::ENXIO_;
    case E2BIG: return crt::E2BIG_;
    case ENOEXEC: return crt::ENOEXEC_;
    case EBADF: return crt::EBADF_;
    case ECHILD: return crt::ECHILD_;
    case EAGAIN: return crt::EAGAIN_;
    case ENOMEM: return crt::ENOMEM_;
    case EACCES: return crt::EACCES_;
    case EFAULT: return crt::EFAULT_;
    case EBUSY: return crt::EBUSY_;
    case EEXIST: return crt::EEXIST_;
    case EXDEV: return crt::EXDEV_;
    case ENODEV: return crt::ENODEV_;
    case ENOTDIR: return crt::ENOTDIR_;
    case EISDIR: return crt::EISDIR_;
    case EINVAL: return crt::EINVAL_;
    case ENFILE: return crt::ENFILE_;
    case EMFILE: return crt::EMFILE_;
    case ENOTTY: return crt::ENOTTY_;
    case EFBIG: return crt::EFBIG_;
    case ENOSPC: return crt::ENOSPC_;
    case ESPIPE: return crt::ESPIPE_;
    case EROFS: return crt::EROFS_;
    case EMLINK: return crt::EMLINK_;
    case EPIPE: return crt::EPIPE_;
    case EDOM: return crt::EDOM_;
    case ERANGE: return crt::ERANGE_;
    case EDEADLK: return crt::EDEADLK_;
    case ENAMETOOLONG: return crt::ENAMETOOLONG_;
    case ENOLCK: return crt::ENOLCK_;
    case ENOSYS: return crt::ENOSYS_;
    case ENOTEMPTY: return crt::ENOTEMPTY_;
    case EILSEQ: return crt::EILSEQ_;
    case ENOTBLK:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
    case EREMOTEIO:
    case ESTALE:
    case EUCLEAN:
    case ENOLINK:
    case ECOMM: return crt::EIO_;
    default: return crt::EOTHER_;
  }
}

const char16_t* crtErrorText(int32_t windowsCrtNumber) {
  if (windowsCrtNumber >= 0 && static_cast<size_t>(windowsCrtNumber) < std::size(kCrtTexts) &&
      kCrtTexts[windowsCrtNumber] != nullptr)
    return kCrtTexts[windowsCrtNumber];
  if (windowsCrtNumber == crt::STRUNCATE_) return u"Truncated";
  return u"Unknown error";
}

uint32_t win32ErrorFromErrno(int posixErrno) {
  switch (posixErrno) {
    case 0: return win32::ERROR_SUCCESS_;
    case EPERM:
    case EACCES:
    case EISDIR: return win32::ERROR_ACCESS_DENIED_;  // Windows refuses to open a directory as a file
    case ENOENT: return win32::ERROR_FILE_NOT_FOUND_;
    case ENOTDIR: return win32::ERROR_PATH_NOT_FOUND_;
    case ESRCH:  // a process id that names no process is a bad argument on Windows
    case EINVAL: return win32::ERROR_INVALID_PARAMETER_;
    case EINTR:
    case ECANCELED: return 995;  // ERROR_OPERATION_ABORTED
    case EIO: return 1117;       // ERROR_IO_DEVICE
    case ENXIO:
    case ENODEV: return 20;  // ERROR_BAD_UNIT
    case E2BIG:              // Windows reports an over-long command line this way
    case ENAMETOOLONG: return win32::ERROR_FILENAME_EXCED_RANGE_;
    case ENOEXEC: return 193;  // ERROR_BAD_EXE_FORMAT
    case EBADF: return win32::ERROR_INVALID_HANDLE_;
    case ECHILD: return 128;  // ERROR_WAIT_NO_CHILDREN
    case EAGAIN:              // try again later: callers treat a busy resource the same way
    case EBUSY: return 170;   // ERROR_BUSY
    case ENOMEM: return win32::ERROR_NOT_ENOUGH_MEMORY_;
    case EFAULT: return 998;  // ERROR_NOACCESS
    case EEXIST: return win32::ERROR_FILE_EXISTS_;
    case EXDEV: return 17;  // ERROR_NOT_SAME_DEVICE
    case ENFILE:
    case EMFILE: return win32::ERROR_TOO_MANY_OPEN_FILES_;
    case ENOTTY: return 1;  // ERROR_INVALID_FUNCTION
    case ETXTBSY: return win32::ERROR_SHARING_VIOLATION_;
    case EFBIG: return 223;  // ERROR_FILE_TOO_LARGE
    case ENOSPC:
    case EDQUOT: return 112;   // ERROR_DISK_FULL
    case ESPIPE: return 132;   // ERROR_SEEK_ON_DEVICE
    case EROFS: return win32::ERROR_WRITE_PROTECT_;
    case EMLINK: return 1142;  // ERROR_TOO_MANY_LINKS
    case EPIPE: return 109;    // ERROR_BROKEN_PIPE
    case ERANGE: return win32::ERROR_INSUFFICIENT_BUFFER_;  // what the *_r calls and getcwd mean by it
    case EOVERFLOW: return 534;                             // ERROR_ARITHMETIC_OVERFLOW
    case EDEADLK: return 1131;                              // ERROR_POSSIBLE_DEADLOCK
    case ENOSYS: return win32::ERROR_CALL_NOT_IMPLEMENTED_;
    case ENOTSUP: return 50;     // ERROR_NOT_SUPPORTED
    case ENOTEMPTY: return 145;  // ERROR_DIR_NOT_EMPTY
    case ELOOP: return 1921;     // ERROR_CANT_RESOLVE_FILENAME
    case EILSEQ: return 1113;    // ERROR_NO_UNICODE_TRANSLATION
    case ENOMEDIUM: return win32::ERROR_NOT_READY_;
    case EINPROGRESS: return 997;  // ERROR_IO_PENDING
    case ENOBUFS: return 1450;     // ERROR_NO_SYSTEM_RESOURCES
    case ETIMEDOUT: return 1460;   // ERROR_TIMEOUT
    case ECONNREFUSED: return 1225;  // ERROR_CONNECTION_REFUSED
    case ECONNRESET: return 64;      // ERROR_NETNAME_DELETED
    case ECONNABORTED: return 1236;  // ERROR_CONNECTION_ABORTED
    case ENETUNREACH: return 1231;   // ERROR_NETWORK_UNREACHABLE
    case EHOSTUNREACH: return 1232;  // ERROR_HOST_UNREACHABLE
    case ENOTCONN: return 2250;      // ERROR_NOT_CONNECTED
    default: return kWin32FromErrnoFlag | (static_cast<uint32_t>(posixErrno) & 0xFFFFu);
  }
}

const char16_t* systemErrorText(uint32_t code) {
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  const auto* end = std::end(kSystemTexts);
  const auto* it = std::lower_bound(std::begin(kSystemTexts), end, code,
                                    [](const SystemText& entry, uint32_t c) { return entry.code < c; });
  return it != end && it->code == code ? it->text : nullptr;
}

}  // namespace pal
