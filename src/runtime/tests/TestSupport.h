// Shared helpers for the runtime tests: text conversion for messages, a log capture and an
// allocator that records what it hands out.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pal/files/PalLocations.h"
#include "pal/process/PalProcess.h"
#include "pal/registry/PalRegistry.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTLog.h"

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
  static std::shared_ptr<LogCapture> install() {
    auto c = std::make_shared<LogCapture>();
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

// Runs `python3 -c script args...` and collects what it writes to its standard output. False when
// python3 is not there or the script fails. Script and arguments are quoted for the shell as they
// are, so none of them may hold a single quote.
inline bool python(const std::string& script, const std::vector<std::string>& args, std::string& out) {
  // The distribution's interpreter (what setup installs), not whatever shim is first on PATH.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::perms anyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const fs::file_status st = fs::status("/usr/bin/python3", ec);
  const bool installed = fs::is_regular_file(st) && (st.permissions() & anyExec) != fs::perms::none;
  const std::string interpreter = installed ? "/usr/bin/python3" : "python3";
  if (std::system((interpreter + " -c pass >/dev/null 2>&1").c_str()) != 0) return false;
  std::string command = interpreter + " -c '" + script + "'";
  for (const auto& a : args) command += " '" + a + "'";
  out.clear();
  int status = -1;
  return pal::runShellCommand(command, out, status) && status == 0;
}

// A private system root (registry and files) for one test; the previous one comes back after.
class TempSysroot {
 public:
  TempSysroot() {
    previous_ = pal::systemRoot();
    pal::createUniqueFolder("/tmp/tvq-sysroot-", path_);
    pal::setSystemRoot(path_);
    pal::reloadRegistryLocations();
  }
  ~TempSysroot() {
    pal::setSystemRoot(previous_);
    pal::reloadRegistryLocations();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempSysroot(const TempSysroot&) = delete;
  TempSysroot& operator=(const TempSysroot&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace zttest
