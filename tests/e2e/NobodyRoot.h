// Run by root, a comm process is the system account, which starts the user-session and host
// processes only into the console session, and there is none on these machines: a test that needs
// those processes runs the comm process as nobody then, in a root everybody may use, its programs
// finding the library in the root (the build tree may be closed to nobody). Not root: nothing to
// do, the processes start as the test's own user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqSysRoot.h"

namespace e2e {

class NobodyRoot {
 public:
  explicit NobodyRoot(tvqtest::SysRoot& root) {
    if (pal::effectiveUserId() != 0) return;
    const auto nobody = tvqtest::nobodyIds();
    if (!nobody) {
      available_ = false;
      return;
    }
    user_ = pal::Credentials{nobody->uid, nobody->gid, {}};
    namespace fs = std::filesystem;
    fs::copy_file(TVQ_E2E_LIBRARY, root / ("bin/" + fs::path(TVQ_E2E_LIBRARY).filename().string()));
    oldLibraryPath_ = pal::environmentVariable("LD_LIBRARY_PATH");
    libraryPathSet_ = pal::setEnvironmentVariable("LD_LIBRARY_PATH", root / "bin");
    // Sticky, as /tmp: nobody may move a folder of root's in it, or the run folders refuse it.
    fs::permissions(root.path(), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  ~NobodyRoot() {
    if (libraryPathSet_) pal::setEnvironmentVariable("LD_LIBRARY_PATH", oldLibraryPath_);
  }
  NobodyRoot(const NobodyRoot&) = delete;
  NobodyRoot& operator=(const NobodyRoot&) = delete;

  // False when run by root without a nobody account: the test cannot run.
  bool available() const { return available_; }
  // Who the comm process runs as; none: the test's own user.
  const std::optional<pal::Credentials>& user() const { return user_; }

 private:
  bool available_ = true;
  std::optional<pal::Credentials> user_;
  std::optional<std::string> oldLibraryPath_;
  bool libraryPathSet_ = false;
};

}  // namespace e2e
