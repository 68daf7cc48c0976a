#include "runtime/core/ZTLogFileWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTUtf8.h"

namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ZTLogFileWriter::ZTLogFileWriter() : fd_(-1) {}

ZTLogFileWriter::~ZTLogFileWriter() { close(); }

bool ZTLogFileWriter::open(const char16_t* path, bool replace) {
  if (!path) return false;
  const ZTUTF8String file(path);
  const int flags = O_RDWR | O_CLOEXEC | O_DSYNC | (replace ? O_CREAT | O_TRUNC : 0);
  fd_ = ::open(file.data(), flags, 0640);
  return fd_ >= 0;
}

bool ZTLogFileWriter::create(const char16_t* path) {
  if (!open(path, true)) return false;
  static const char kBom[] = {'\xEF', '\xBB', '\xBF'};
  if (!writeAll(fd_, kBom, sizeof(kBom))) {
    close();
    return false;
  }
  return true;
}

bool ZTLogFileWriter::openForAppend(const char16_t* path) {
  if (!open(path, false)) return false;
  if (::lseek(fd_, 0, SEEK_END) < 0) {
    close();
    return false;
  }
  return true;
}

bool ZTLogFileWriter::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

uint64_t ZTLogFileWriter::getSize() const {
  if (fd_ < 0) return 0;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return ~0ull;
  return static_cast<uint64_t>(st.st_size);
}

bool ZTLogFileWriter::write(const char16_t* text, bool addLineEnd) {
  if (fd_ < 0 || !text || !*text) return false;
  char utf8[kMaxLineBytes + 1];
  const uint32_t n = ztWideToUtf8(utf8, text, sizeof(utf8), true) - 1;
  // Every line feed becomes CR LF; the line goes out in one write so it reaches the disk whole.
  char out[2 * kMaxLineBytes + 2];
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (utf8[i] == '\n') out[k++] = '\r';
    out[k++] = utf8[i];
  }
  if (addLineEnd) {
    out[k++] = '\r';
    out[k++] = '\n';
  }
  std::lock_guard<std::mutex> g(lock_);
  return writeAll(fd_, out, k);
}

int32_t ZTLogFileWriter::writeLine(const char16_t* line) { return write(line, true) ? 1 : 0; }

bool ZTLogFileWriter::truncate(uint64_t size) {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0) return false;
  if (size >= 4) {
    // The last three bytes that stay and the first one that goes.
    unsigned char b[4];
    const ssize_t got = ::pread(fd_, b, 4, static_cast<off_t>(size - 3));
    if (got == 4) {
      int i = 3;
      while ((b[i] & 0xC0) == 0x80) {
        if (i == 0) return false;
        --i;
      }
      size = size - 3 + static_cast<uint64_t>(i);
    }
  }
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  return ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) >= 0;
}
