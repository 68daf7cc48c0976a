// Helpers of the process and security tests: the layer's test child and reading what a child
// printed (sessions a test declares: pal/tests/PalFakeSessions.h).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/security/PalSecurity.h"
#include "pal/tests/PalFakeSessions.h"
#include "pal/tests/PalEventually.h"
#include "runtime/core/ZTString.h"

namespace zttest {

using pal::testing::FakeSessions;
using pal::testing::FakeSessionsScope;

// Copies the layer's test child into a system root as C:\bin\<name> (a name of this process's
// own, so parallel tests never find each other's children) and opens the root to every user.
inline ZTString installProcessChild(const std::string& root, std::string* name = nullptr) {
  const std::string file = "tvq_child_" + std::to_string(::getpid());
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::copy_file(TVQ_PAL_PROCESS_CHILD, root + "/bin/" + file,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(root.c_str(), 0755);
  ::chmod((root + "/bin").c_str(), 0755);
  if (name) *name = file;
  return ZTString((u"C:\\bin\\" + std::u16string(file.begin(), file.end())).c_str());
}

// A pipe whose write end becomes a child's stdout; read() collects everything once it closed.
class OutputPipe {
 public:
  OutputPipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~OutputPipe() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int writeEnd() const { return fds_[1]; }
  // Closes our write end and reads to the end.
  std::string read() {
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

inline const passwd* nobodyUser() { return ::getpwnam("nobody"); }

}  // namespace zttest
