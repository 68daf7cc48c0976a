// Helpers of the process and security tests: the layer's test child in a system root (sessions a
// test declares: pal/tests/PalFakeSessions.h; reading what a child printed: testsupport/TvqChild.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/tests/PalFakeSessions.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTString.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"

namespace zttest {

using pal::testing::FakeSessions;
using pal::testing::FakeSessionsScope;

// Copies the layer's test child into a system root as C:\bin\<name> (a name of this process's
// own, so parallel tests never find each other's children) and opens the root to every user.
inline ZTString installProcessChild(const std::string& root, std::string* name = nullptr) {
  const std::string file = "tvq_child_" + std::to_string(pal::currentProcessId());
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::copy_file(TVQ_PAL_PROCESS_CHILD, root + "/bin/" + file,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(root, static_cast<std::filesystem::perms>(0755));
  std::filesystem::permissions(root + "/bin", static_cast<std::filesystem::perms>(0755));
  if (name) *name = file;
  return ZTString((u"C:\\bin\\" + std::u16string(file.begin(), file.end())).c_str());
}

// The uid of the user "nobody", when the system has one.
inline std::optional<uint32_t> nobodyUid() {
  const auto ids = tvqtest::nobodyIds();
  return ids ? std::optional<uint32_t>(ids->uid) : std::nullopt;
}

}  // namespace zttest
