// Shared helpers for the runtime tests: text conversion for messages, a log capture and an
// allocator that records what it hands out.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pal/files/PalLocations.h"
#include "pal/process/PalProcess.h"
#include "pal/registry/PalRegistry.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTLogCore.h"
#include "runtime/core/ZTLogRepeatFilter.h"

namespace zttest {

inline std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
}
inline std::string narrow(const std::u16string& s) { return narrow(s.c_str()); }

// Collects the lines the logger emits while it lives.
class LogCapture : public ZTLogLineSink {
 public:
  // The capture sees what the thread logs from now on: a line it logged before (in an earlier
  // test) is not held back to fold the capture's first line into, or to be summarised inside it.
  static std::shared_ptr<LogCapture> install() {
    auto c = std::make_shared<LogCapture>();
    ztLogCore()->repeatFilter->flushThread();
    ztUninstallLogLineSink();
    ztInstallLogLineSink(c, 0);
    return c;
  }
  ~LogCapture() override = default;
  int32_t writeLine(const char16_t* line) override {
    std::lock_guard<std::mutex> g(lock_);
    lines_.emplace_back(line);
    return 0;
  }
  std::vector<std::u16string> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  bool contains(const std::u16string& text) {
    for (const auto& l : lines())
      if (l.find(text) != std::u16string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    lines_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<std::u16string> lines_;
};

struct LogCaptureScope {
  std::shared_ptr<LogCapture> capture = LogCapture::install();
  ~LogCaptureScope() { ztUninstallLogLineSink(); }
};

// Records every block; on free it notes whether the block was all zeros.
class RecordingAllocator : public ZTAllocator {
 public:
  void* allocate(uint32_t bytes) override {
    void* p = ::operator new(bytes);
    std::memset(p, 0xAB, bytes);
    sizes_[p] = bytes;
    ++allocations;
    return p;
  }
  void free(void* block) override {
    auto it = sizes_.find(block);
    ASSERT_NE(it, sizes_.end()) << "free of a block this allocator did not issue";
    const auto* b = static_cast<const unsigned char*>(block);
    bool zero = true;
    for (uint32_t i = 0; i < it->second; ++i) zero = zero && b[i] == 0;
    freedZeroed.push_back(zero);
    sizes_.erase(it);
    ::operator delete(block);
  }
  void reset() override {}
  size_t live() const { return sizes_.size(); }

  int allocations = 0;
  std::vector<bool> freedZeroed;

 private:
  std::map<void*, uint32_t> sizes_;
};

// A RecordingAllocator that refuses every block larger than `largest` bytes.
class FailingAllocator : public RecordingAllocator {
 public:
  explicit FailingAllocator(uint32_t largest) : largest_(largest) {}
  void* allocate(uint32_t bytes) override { return bytes > largest_ ? nullptr : RecordingAllocator::allocate(bytes); }

 private:
  uint32_t largest_;
};

// Bytes from a list of values, for tables of expected stream forms.
inline std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

inline std::string hex(const uint8_t* data, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
inline std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }

}  // namespace zttest
