// Helpers of the process and security tests: the layer's test child in a system root (sessions a
// test declares: pal/tests/PalFakeSessions.h; reading what a child printed: testsupport/TvqChild.h).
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
#include "runtime/core/ZTString.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"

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

inline const passwd* nobodyUser() { return ::getpwnam("nobody"); }

}  // namespace zttest
