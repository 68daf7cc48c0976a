// Puts log lines into a log file: UTF-8 with a byte order mark (written by create), CR LF line
// ends, lines cut at 2,047 UTF-8 bytes before the first character that does not fit whole. The
// file is opened with write-through, so a line is on disk when write returns, and shared for
// reading only: a second writer of the same file is refused.
//
// Every call holds the writer's lock for its whole run, so lines from several threads never
// interleave, a cut never runs inside a write, and a close may come while other threads still log.
#pragma once

#include <cstdint>
#include <mutex>

#include "pal/files/PalFiles.h"
#include "runtime/core/ZTLog.h"

class ZTLogFileWriter : public ZTLogLineSink {
 public:
  static constexpr uint32_t kMaxLineBytes = 2047;

  ZTLogFileWriter();
  ~ZTLogFileWriter() override;
  ZTLogFileWriter(const ZTLogFileWriter&) = delete;
  ZTLogFileWriter& operator=(const ZTLogFileWriter&) = delete;

  // Replaces an existing file and writes the byte order mark. `path` is a Windows path, mapped as
  // every file of the layer. A file still open is closed first.
  bool create(const char16_t* path);
  // Opens an existing file and moves to its end; writes no byte order mark.
  bool openForAppend(const char16_t* path);
  bool isOpen() const;
  bool close();
  // 0 when no file is open; all bits set when the size cannot be read.
  uint64_t getSize() const;
  // Appends the text; each line feed becomes CR LF. False when closed or for a null/empty text.
  bool write(const char16_t* text, bool addLineEnd);
  int32_t writeLine(const char16_t* line) override;
  // Cuts the file back to at most `size` bytes, never inside a UTF-8 character.
  bool truncate(uint64_t size);

 private:
  bool open(const char16_t* path, bool replace);

  pal::File file_;
  mutable std::mutex lock_;
};
