// A program file held open from its check to its start: the file is opened once, without
// following a link, in a folder that only the calling user may change; its contents are read
// through that descriptor (for a signature check) and the process is started from the same
// descriptor (fexecve), so what was checked is what runs, whatever happens to the name meanwhile.
//
// Results: false with the reason in lastError(): ERROR_ACCESS_DENIED_ for a link, anything but a
// regular file, a file or folder of another owner, or one that others may write; the open or
// start failure otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pal {

class PinnedImage {
 public:
  PinnedImage() = default;
  ~PinnedImage();
  PinnedImage(const PinnedImage&) = delete;
  PinnedImage& operator=(const PinnedImage&) = delete;

  // `path` in the Windows form the file calls take.
  bool open(std::u16string_view path);
  bool isOpen() const { return fd_ >= 0; }
  void close();
  // Reads the next piece from the start on: the count, 0 at the end, -1 on an error.
  long read(void* buffer, size_t size);
  // The whole file again from its start.
  bool rewind();
  // Starts the file with `arguments` (the program's own name first) as a process of its own that
  // outlives this one (it is not this process's child).
  bool start(const std::vector<std::u16string>& arguments, int32_t& processId);

 private:
  int fd_ = -1;
  uint64_t offset_ = 0;
};

}  // namespace pal
