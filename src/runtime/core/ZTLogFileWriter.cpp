#include "runtime/core/ZTLogFileWriter.h"

#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTUtf8.h"

namespace {

bool writeAll(pal::File& file, const char* data, size_t size) {
  uint32_t done = 0;
  return file.write(data, static_cast<uint32_t>(size), done) && done == size;
}

}  // namespace

namespace {
// Log lines may carry user names, paths and addresses: other users may not read them.
constexpr uint32_t kLogFilePermissions = 0640;
}  // namespace

ZTLogFileWriter::ZTLogFileWriter() = default;

ZTLogFileWriter::~ZTLogFileWriter() { close(); }

bool ZTLogFileWriter::open(const char16_t* path, bool replace) {
  if (!path) return false;
  using namespace pal::file;
  std::lock_guard<std::mutex> g(lock_);
  file_.close();
  if (!file_.open(path, GENERIC_READ_ | GENERIC_WRITE_, FILE_SHARE_READ_, replace ? CREATE_ALWAYS_ : OPEN_EXISTING_,
                  FILE_ATTRIBUTE_ARCHIVE_ | FILE_FLAG_WRITE_THROUGH_, kLogFilePermissions))
    return false;
  static const char kBom[] = {'\xEF', '\xBB', '\xBF'};
  const bool ready = replace ? writeAll(file_, kBom, sizeof(kBom)) : file_.seek(0, FILE_END_, nullptr);
  if (!ready) file_.close();
  return ready;
}

bool ZTLogFileWriter::create(const char16_t* path) { return open(path, true); }

bool ZTLogFileWriter::openForAppend(const char16_t* path) { return open(path, false); }

bool ZTLogFileWriter::isOpen() const {
  std::lock_guard<std::mutex> g(lock_);
  return file_.isOpen();
}

// Under the lock: a thread still logging sees the file open or closed, never half closed.
bool ZTLogFileWriter::close() {
  std::lock_guard<std::mutex> g(lock_);
  return file_.close();
}

uint64_t ZTLogFileWriter::getSize() const {
  std::lock_guard<std::mutex> g(lock_);
  if (!file_.isOpen()) return 0;
  int64_t bytes = 0;
  if (!file_.size(bytes)) return ~0ull;
  return static_cast<uint64_t>(bytes);
}

bool ZTLogFileWriter::write(const char16_t* text, bool addLineEnd) {
  if (!text || !*text) return false;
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
  return file_.isOpen() && writeAll(file_, out, k);
}

int32_t ZTLogFileWriter::writeLine(const char16_t* line) { return write(line, true) ? 1 : 0; }

bool ZTLogFileWriter::truncate(uint64_t size) {
  std::lock_guard<std::mutex> g(lock_);
  if (!file_.isOpen()) return false;
  if (size >= 4) {
    // The last three bytes that stay and the first one that goes.
    unsigned char b[4];
    uint32_t got = 0;
    if (!file_.seek(static_cast<int64_t>(size - 3), pal::file::FILE_BEGIN_, nullptr) || !file_.read(b, 4, got))
      return false;
    if (got == 4) {
      int i = 3;
      while ((b[i] & 0xC0) == 0x80) {
        if (i == 0) return false;
        --i;
      }
      size = size - 3 + static_cast<uint64_t>(i);
    }
  }
  return file_.seek(static_cast<int64_t>(size), pal::file::FILE_BEGIN_, nullptr) && file_.setEndOfFile();
}
