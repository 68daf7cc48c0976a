/*
 * Keeps private files by asking the kernel about open descriptors rather than paths. Each call
 * maps its Windows path to a POSIX one and reports failure as false with the reason in the last
 * error. The file calls do not check the folder that holds the file, so its protection depends on
 * the folder call having succeeded first.
 */
#include "pal/base/PalOwnedFd.h"
#include "pal/files/PalPrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/text/PalErrorText.h"

namespace pal {

namespace {

using win32::ERROR_ACCESS_DENIED_;

constexpr size_t kPrivateReadBlock = 65536;

bool privateFail(uint32_t error) {
  setLastError(error);
  return false;
}

// Opening a link with O_NOFOLLOW fails with ELOOP, which becomes access denied here; other errors
// take the usual conversion.
bool privateFailErrno() {
  const int e = errno;
  return privateFail(e == ELOOP ? ERROR_ACCESS_DENIED_ : win32ErrorFromErrno(e));
}


}  // namespace

bool ensurePrivateDirectory(std::u16string_view path) {
  std::string posix;
  if (!mapPath(path, posix)) return false;
  if (::mkdir(posix.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return privateFailErrno();
  // Opened as a folder without following a link, then checked and narrowed through that handle,
  // so what is checked is what is changed.
  OwnedFd folder(::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0)
    return privateFail(errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED_ : win32ErrorFromErrno(errno));
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return privateFailErrno();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return privateFail(ERROR_ACCESS_DENIED_);
  // Bits are only taken away: 0755 & 077 is 055, so the folder becomes 0700, while 0500 passes
  // untouched and gains no write bit.
  if ((st.st_mode & 077) != 0 && ::fchmod(folder.get(), st.st_mode & 0700) != 0) return privateFailErrno();
  return true;
}

bool readPrivateFile(std::u16string_view path, std::vector<uint8_t>& out) {
  out.clear();
  std::string posix;
  if (!mapPath(path, posix)) return false;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the regular-file check below
  // gets to refuse it.
  OwnedFd file(::open(posix.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return privateFailErrno();
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return privateFailErrno();
  if (!S_ISREG(st.st_mode)) return privateFail(ERROR_ACCESS_DENIED_);
  uint8_t block[kPrivateReadBlock];
  for (;;) {
    const ssize_t got = ::read(file.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return privateFailErrno();
    if (got == 0) return true;
    out.insert(out.end(), block, block + got);
  }
}

bool writePrivateFile(std::u16string_view path, const uint8_t* data, size_t size) {
  std::string posix;
  if (!mapPath(path, posix)) return false;
  const std::string temporary = posix + ".new";
  ::unlink(temporary.c_str());
  OwnedFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return privateFailErrno();
  size_t written = 0;
  while (written < size) {
    const ssize_t put = ::write(file.get(), data + written, size - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int e = errno;
      ::unlink(temporary.c_str());
      return privateFail(win32ErrorFromErrno(e));
    }
    written += static_cast<size_t>(put);
  }
  // The order matters: the data is synced and the descriptor closed before the rename shows the
  // new file, so a failure in either leaves the old file in place.
  if (::fsync(file.get()) != 0 || !file.closeNow() || ::rename(temporary.c_str(), posix.c_str()) != 0) {
    const int e = errno;
    ::unlink(temporary.c_str());
    return privateFail(win32ErrorFromErrno(e));
  }
  return true;
}

}  // namespace pal
