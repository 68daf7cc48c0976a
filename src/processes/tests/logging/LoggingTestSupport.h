// What the logging tests share: a system root to write in, Windows names of its files, and
// logging targets that record what reached them.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/text/PalText.h"
#include "processes/logging/ILoggingTarget.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "testsupport/TvqSysRoot.h"

namespace logtest {

inline std::string narrow(const char16_t* s) { return pal::utf16ToUtf8(s ? s : u""); }
inline std::string narrow(const ZTString& s) { return narrow(s.c_str()); }

inline ZTString windowsPath(const std::string& posix) {
  std::u16string windows;
  EXPECT_TRUE(pal::unmapPath(posix, windows)) << posix;
  return ZTString(windows.c_str());
}
inline std::string posixPath(const ZTString& windows) {
  std::string posix;
  EXPECT_TRUE(pal::mapPath(windows.c_str(), posix)) << narrow(windows);
  return posix;
}
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One line as a logging target received it.
struct Received {
  int32_t level;
  std::string time, name, context, text;
  int32_t index;
};

// Records lines; while closed, each delivery waits until the gate opens.
class RecordingTarget : public ILoggingTarget {
 public:
  ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName, const ZTString& threadContext,
               const ZTString& text, int32_t processIndex) override {
    std::unique_lock<std::mutex> g(lock_);
    opened_.wait(g, [this] { return open_; });
    lines_.push_back(
        {level, narrow(timeStamp), narrow(processLogName), narrow(threadContext), narrow(text), processIndex});
    changed_.notify_all();
    return ZTError::eNoError;
  }
  ZTResult setLogFileName(const ZTString&) override { return ZTError::eNoError; }
  ZTResult flush() override {
    ++flushes;
    return ZTError::eNoError;
  }

  void close() {
    std::lock_guard<std::mutex> g(lock_);
    open_ = false;
  }
  void open() {
    std::lock_guard<std::mutex> g(lock_);
    open_ = true;
    opened_.notify_all();
  }
  std::vector<Received> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  // Waits up to 10 s for at least n lines.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(10), [&] { return lines_.size() >= n; });
  }
  // Waits up to 10 s for a line with this text.
  bool waitForText(const std::string& text) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(10), [&] {
      for (const auto& l : lines_)
        if (l.text == text) return true;
      return false;
    });
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& l : lines()) out.push_back(l.text);
    return out;
  }

  int flushes = 0;

 private:
  std::mutex lock_;
  std::condition_variable opened_, changed_;
  bool open_ = true;
  std::vector<Received> lines_;
};

// A test's own system root and start parameters; the parameters are cleared again after.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { setProcessQueryString(u""); }
  void TearDown() override { setProcessQueryString(u""); }

  tvqtest::SysRoot root_;
};

}  // namespace logtest
