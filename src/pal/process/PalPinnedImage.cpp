#include "pal/process/PalPinnedImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalArgvChild.h"
#include "pal/text/PalErrorText.h"
#include "pal/text/PalText.h"

extern char** environ;

namespace pal {
namespace {

bool pinnedFail(uint32_t error) {
  setLastError(error);
  return false;
}

bool pinnedFailErrno() {
  const int e = errno;
  return pinnedFail(e == ELOOP || e == ENOTDIR ? win32::ERROR_ACCESS_DENIED_ : win32ErrorFromErrno(e));
}

// Owned by the calling user and not writable by anyone else.
bool ownOnly(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 022) == 0; }

}  // namespace

PinnedImage::~PinnedImage() { close(); }

void PinnedImage::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  offset_ = 0;
}

bool PinnedImage::open(std::u16string_view path) {
  close();
  std::string posix;
  if (!mapPath(path, posix)) return false;
  const size_t slash = posix.rfind('/');
  const std::string folderPath = slash == 0 ? "/" : posix.substr(0, slash);
  const std::string name = posix.substr(slash + 1);
  if (slash == std::string::npos || name.empty()) return pinnedFail(win32::ERROR_FILE_NOT_FOUND_);
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return pinnedFailErrno();
  struct stat st {};
  bool ok = ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  if (!ok) {
    ::close(folder);
    return pinnedFail(win32::ERROR_ACCESS_DENIED_);
  }
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int openError = errno;
  ::close(folder);
  if (fd < 0) {
    errno = openError;
    return pinnedFailErrno();
  }
  ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ownOnly(st);
  if (!ok) {
    ::close(fd);
    return pinnedFail(win32::ERROR_ACCESS_DENIED_);
  }
  fd_ = fd;
  offset_ = 0;
  return true;
}

long PinnedImage::read(void* buffer, size_t size) {
  if (fd_ < 0) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return -1;
  }
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      setLastError(win32ErrorFromErrno(errno));
      return -1;
    }
    offset_ += static_cast<uint64_t>(got);
    return static_cast<long>(got);
  }
}

bool PinnedImage::rewind() {
  if (fd_ < 0) return pinnedFail(win32::ERROR_INVALID_HANDLE_);
  offset_ = 0;
  return true;
}

bool PinnedImage::start(const std::vector<std::u16string>& arguments, int32_t& processId) {
  processId = -1;
  if (fd_ < 0) return pinnedFail(win32::ERROR_INVALID_HANDLE_);
  std::vector<std::string> texts;
  for (const std::u16string& a : arguments) texts.push_back(utf16ToUtf8(a));
  if (texts.empty()) texts.emplace_back("program");
  std::vector<char*> argv = execPointers(texts);
  // The pid of the started program, or the errno of its failed start, comes back through a pipe.
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) return pinnedFailErrno();
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = e;
    return pinnedFailErrno();
  }
  if (middle == 0) {
    // The middle child starts the program and ends at once, so the program is nobody's child
    // here. Only async-signal-safe calls from here on.
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      const int flags = ::fcntl(fd_, F_GETFD);
      // A script's interpreter reads the file through /dev/fd, so it must stay open across exec.
      if (flags >= 0) ::fcntl(fd_, F_SETFD, flags & ~FD_CLOEXEC);
      ::fexecve(fd_, argv.data(), environ);
      const int32_t failed = -errno;
      (void)!::write(report[1], &failed, sizeof failed);
      ::_exit(127);
    }
    int32_t value = program > 0 ? static_cast<int32_t>(program) : -errno;
    // The program's own report of a failed exec, when it comes, follows this one.
    (void)!::write(report[1], &value, sizeof value);
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int32_t values[2] = {0, 0};
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(report[0], reinterpret_cast<char*>(values) + got, sizeof values - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(report[0]);
  if (got < sizeof(int32_t) || values[0] < 0) {
    errno = got < sizeof(int32_t) ? ECHILD : -values[0];
    return pinnedFailErrno();
  }
  if (got >= 2 * sizeof(int32_t) && values[1] < 0) {
    errno = -values[1];
    return pinnedFailErrno();
  }
  processId = values[0];
  return true;
}

}  // namespace pal
