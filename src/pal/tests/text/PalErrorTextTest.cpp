#include "pal/text/PalErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "pal/base/PalTypes.h"

namespace pal {
namespace {

std::u16string text(const char16_t* p) { return p != nullptr ? std::u16string(p) : std::u16string(u"(null)"); }

// Linux numbers errnos up to this one.
constexpr int kLastLinuxErrno = 133;

struct ErrnoCase {
  int posixErrno;
  int32_t windowsNumber;
};

TEST(PalCrtErrno, LinuxErrnosMapByNameNotByValue) {
  // The Windows numbers are written out so that a wrong constant in the header shows up too.
  const ErrnoCase cases[] = {
      {0, 0},
      {EPERM, 1},         {ENOENT, 2},   {ESRCH, 3},    {EINTR, 4},    {EIO, 5},      {ENXIO, 6},
      {E2BIG, 7},         {ENOEXEC, 8},  {EBADF, 9},    {ECHILD, 10},  {EAGAIN, 11},  {EWOULDBLOCK, 11},
      {ENOMEM, 12},       {EACCES, 13},  {EFAULT, 14},  {EBUSY, 16},   {EEXIST, 17},  {EXDEV, 18},
      {ENODEV, 19},       {ENOTDIR, 20}, {EISDIR, 21},  {EINVAL, 22},  {ENFILE, 23},  {EMFILE, 24},
      {ENOTTY, 25},       {EFBIG, 27},   {ENOSPC, 28},  {ESPIPE, 29},  {EROFS, 30},   {EMLINK, 31},
      {EPIPE, 32},        {EDOM, 33},    {ERANGE, 34},
      // From here on the two numberings part.
      {EDEADLK, 36},      {EDEADLOCK, 36}, {ENAMETOOLONG, 38}, {ENOLCK, 39}, {ENOSYS, 40},
      {ENOTEMPTY, 41},    {EILSEQ, 42},
  };
  for (const auto& c : cases) EXPECT_EQ(crtErrorFromErrno(c.posixErrno), c.windowsNumber) << "errno " << c.posixErrno;
}

TEST(PalCrtErrno, ErrnosWithoutACounterpartFallBack) {
  const ErrnoCase cases[] = {
      {ENOTBLK, crt::EIO_},     {ENOMEDIUM, crt::EIO_},      {EMEDIUMTYPE, crt::EIO_},
      {EREMOTEIO, crt::EIO_},   {ESTALE, crt::EIO_},         {ENOLINK, crt::EIO_},
      {ETIMEDOUT, crt::EOTHER_}, {ECONNREFUSED, crt::EOTHER_}, {ELOOP, crt::EOTHER_},
      {ETXTBSY, crt::EOTHER_},  {EOVERFLOW, crt::EOTHER_},   {ENOTSUP, crt::EOTHER_},
      {-1, crt::EOTHER_},       {9999, crt::EOTHER_},
  };
  for (const auto& c : cases) EXPECT_EQ(crtErrorFromErrno(c.posixErrno), c.windowsNumber) << "errno " << c.posixErrno;
}

struct CrtTextCase {
  int32_t number;
  const char16_t* text;
};

TEST(PalCrtText, NumbersGiveTheLibraryMessages) {
  const CrtTextCase cases[] = {
      {0, u"No error"},
      {crt::EPERM_, u"Operation not permitted"},
      {crt::ENOENT_, u"No such file or directory"},
      {crt::EACCES_, u"Permission denied"},
      {crt::EBUSY_, u"Device or resource busy"},
      {crt::EINVAL_, u"Invalid argument"},
      {crt::ERANGE_, u"Result too large"},
      {crt::EDEADLK_, u"Resource deadlock avoided"},
      {crt::ENAMETOOLONG_, u"Filename too long"},
      {crt::ENOTEMPTY_, u"Directory not empty"},
      {crt::EILSEQ_, u"Illegal byte sequence"},
      {crt::STRUNCATE_, u"Truncated"},
      // Gaps in the numbering and numbers beyond it.
      {15, u"Unknown error"},
      {26, u"Unknown error"},
      {35, u"Unknown error"},
      {37, u"Unknown error"},
      {43, u"Unknown error"},
      {79, u"Unknown error"},
      {81, u"Unknown error"},
      {crt::EOTHER_, u"Unknown error"},
      {-1, u"Unknown error"},
      {INT32_MIN, u"Unknown error"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(crtErrorText(c.number)), c.text) << c.number;
}

TEST(PalCrtText, EveryMappedErrnoHasARealMessage) {
  for (int e = 1; e <= kLastLinuxErrno; ++e) {
    const int32_t number = crtErrorFromErrno(e);
    const std::u16string message = text(crtErrorText(number));
    if (number == crt::EOTHER_)
      EXPECT_EQ(message, u"Unknown error") << "errno " << e;
    else
      EXPECT_NE(message, u"Unknown error") << "errno " << e << " became " << number;
  }
}

struct Win32Case {
  int posixErrno;
  uint32_t win32;
};

TEST(PalWin32Errno, ErrnosMapToTheErrorWindowsReportsInTheSameSituation) {
  const Win32Case cases[] = {
      {0, 0},
      {ENOENT, 2},        {ENOTDIR, 3},      {EACCES, 5},      {EPERM, 5},       {EISDIR, 5},
      {EBADF, 6},         {ENOMEM, 8},       {EEXIST, 80},     {EINVAL, 87},     {ENOSPC, 112},
      {EDQUOT, 112},      {EBUSY, 170},      {EAGAIN, 170},    {ENAMETOOLONG, 206},
      {EROFS, 19},        {EMFILE, 4},       {ENFILE, 4},      {ENOSYS, 120},    {EXDEV, 17},
      {ENOTEMPTY, 145},   {EPIPE, 109},      {EIO, 1117},      {ETIMEDOUT, 1460},
      {ETXTBSY, 32},      {ERANGE, 122},     {ENOMEDIUM, 21},  {ECONNREFUSED, 1225},
  };
  for (const auto& c : cases) EXPECT_EQ(win32ErrorFromErrno(c.posixErrno), c.win32) << "errno " << c.posixErrno;
}

TEST(PalWin32Errno, ErrnosWithoutACounterpartKeepTheirNumberBehindTheFlag) {
  for (int e : {EDOM, ENOLCK, EPROTO, EBADMSG, 9999})
    EXPECT_EQ(win32ErrorFromErrno(e), kWin32FromErrnoFlag | static_cast<uint32_t>(e)) << "errno " << e;
}

TEST(PalWin32Errno, EveryMappedNumberHasASystemText) {
  for (int e = 0; e <= kLastLinuxErrno; ++e) {
    const uint32_t code = win32ErrorFromErrno(e);
    if ((code & kWin32FromErrnoFlag) != 0) {
      EXPECT_EQ(code, kWin32FromErrnoFlag | static_cast<uint32_t>(e));
      EXPECT_EQ(systemErrorText(code), nullptr) << "errno " << e;
    } else {
      EXPECT_NE(systemErrorText(code), nullptr) << "errno " << e << " became " << code;
    }
  }
}

struct SystemTextCase {
  uint32_t code;
  const char16_t* text;
};

TEST(PalSystemText, CommonCodesGiveTheirOneLineTexts) {
  const SystemTextCase cases[] = {
      {0, u"The operation completed successfully."},
      {2, u"The system cannot find the file specified."},
      {5, u"Access is denied."},
      {87, u"The parameter is incorrect."},
      {1722, u"The RPC server is unavailable."},
      {0x800706BAu, u"The RPC server is unavailable."},
      {0x80070057u, u"The parameter is incorrect."},
      {0x80070005u, u"Access is denied."},
      {0x80004001u, u"Not implemented"},
      {0x80004002u, u"No such interface supported"},
      {0x80004003u, u"Invalid pointer"},
      {0x80004004u, u"Operation aborted"},
      {0x80004005u, u"Unspecified error"},
      {0x8000FFFFu, u"Catastrophic failure"},
      {0x80010108u, u"The object invoked has disconnected from its clients."},
  };
  for (const auto& c : cases) EXPECT_EQ(text(systemErrorText(c.code)), c.text) << std::hex << c.code;
  EXPECT_EQ(text(systemErrorText(static_cast<uint32_t>(hr::E_OUTOFMEMORY_))),
            text(systemErrorText(win32::ERROR_OUTOFMEMORY_)));
  EXPECT_NE(systemErrorText(win32::ERROR_OUTOFMEMORY_), nullptr);
}

TEST(PalSystemText, CodesWithoutATextGiveNull) {
  for (uint32_t code : {7u, 9u, 0x80004006u, 0x8000FFFEu, 0xFFFFFFFFu, 0x00070005u, 0x80080005u, 0x80170005u,
                        0x800706BBu, kWin32FromErrnoFlag | ENOENT})
    EXPECT_EQ(systemErrorText(code), nullptr) << std::hex << code;
}

TEST(PalSystemText, TheNamedWin32ErrorsAllHaveTexts) {
  const uint32_t codes[] = {
      win32::ERROR_SUCCESS_,          win32::ERROR_FILE_NOT_FOUND_,        win32::ERROR_PATH_NOT_FOUND_,
      win32::ERROR_TOO_MANY_OPEN_FILES_, win32::ERROR_ACCESS_DENIED_,      win32::ERROR_INVALID_HANDLE_,
      win32::ERROR_NOT_ENOUGH_MEMORY_, win32::ERROR_OUTOFMEMORY_,          win32::ERROR_WRITE_PROTECT_,
      win32::ERROR_NOT_READY_,        win32::ERROR_SHARING_VIOLATION_,     win32::ERROR_HANDLE_DISK_FULL_,
      win32::ERROR_FILE_EXISTS_,      win32::ERROR_INVALID_PARAMETER_,     win32::ERROR_CALL_NOT_IMPLEMENTED_,
      win32::ERROR_INSUFFICIENT_BUFFER_, win32::ERROR_MOD_NOT_FOUND_,      win32::ERROR_PROC_NOT_FOUND_,
      win32::ERROR_ALREADY_EXISTS_,   win32::ERROR_FILENAME_EXCED_RANGE_,  win32::ERROR_MORE_DATA_,
      win32::ERROR_NO_MORE_ITEMS_,    win32::WAIT_TIMEOUT_,                win32::ERROR_SERVICE_DOES_NOT_EXIST_,
      win32::ERROR_SERVICE_ALREADY_RUNNING_, win32::ERROR_SERVICE_EXISTS_, win32::RPC_S_SERVER_UNAVAILABLE_,
      win32::RPC_S_CALL_FAILED_,      win32::RPC_S_CALL_FAILED_DNE_,       win32::ERROR_BUSY_,
      win32::ERROR_DISK_FULL_,        win32::ERROR_BADDB_,                 win32::ERROR_BADKEY_,
      win32::ERROR_REGISTRY_IO_FAILED_, win32::ERROR_KEY_DELETED_,
      win32::RPC_S_CALL_FAILED_,      win32::RPC_S_CALL_FAILED_DNE_,      win32::ERROR_INVALID_NAME_,
      win32::ERROR_NOT_OWNER_,        win32::ERROR_TOO_MANY_POSTS_,        win32::ERROR_INVALID_THREAD_ID_,
      win32::ERROR_NOT_ENOUGH_QUOTA_,
  };
  for (uint32_t code : codes) {
    EXPECT_NE(systemErrorText(code), nullptr) << code;
    // The HRESULT form of each answers the very same text.
    EXPECT_EQ(systemErrorText(static_cast<uint32_t>(hrFromWin32(code))), systemErrorText(code)) << code;
  }
}

TEST(PalSystemText, Win32FacilityHresultsShareTheWin32Texts) {
  for (uint32_t low = 0; low <= 0xFFFFu; ++low)
    ASSERT_EQ(systemErrorText(0x80070000u | low), systemErrorText(low)) << std::hex << low;
}

TEST(PalSystemText, TextsAreSingleLinesWithoutInserts) {
  auto check = [](uint32_t code) {
    const char16_t* t = systemErrorText(code);
    if (t == nullptr) return;
    const std::u16string s(t);
    ASSERT_FALSE(s.empty()) << std::hex << code;
    EXPECT_EQ(s.find_first_of(u"\r\n%"), std::u16string::npos) << std::hex << code;
    EXPECT_NE(s.back(), u' ') << std::hex << code;
  };
  for (uint32_t code = 0; code <= 0xFFFFu; ++code) check(code);
  // Facilities 0 (null), 1 (RPC) and 2 (dispatch); facility 7 shares the Win32 texts.
  for (uint32_t code = 0x80000000u; code <= 0x8002FFFFu; ++code) check(code);
}

}  // namespace
}  // namespace pal
