// The run folder keeps only what living processes put there: the sockets and class files of a
// process that ended without removing them go at the next start.
#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pal/tests/objcall/PalObjectCallFixture.h"
#include "testsupport/TvqOtherUser.h"

// Named, not anonymous: the tests of a batch share one translation unit.
namespace pal::objcall_leftovers_test {

using namespace objcalltest;

std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ObjectCallTest, TheNextStartClearsWhatEndedProcessesLeftInTheRunFolder) {
  const std::string folder = root_.path() + "/run/tvq/objcall/" + std::to_string(::geteuid());
  PeerProcess& killed = spawnPeer();
  ASSERT_NE(killed.peer, nullptr);
  const std::string dead = std::to_string(killed.child.pid);
  killed.kill();
  EXPECT_EQ(tvqtest::reapChild(killed.child.pid), 128 + SIGKILL);
  killed.child.pid = -1;
  // A registration the killed process was writing, and one of another user naming it.
  std::ofstream(folder + "/class-" + narrowClsid(newClsid()) + "." + dead + ".tmp") << dead << "\n";
  const std::string othersClass = "class-" + narrowClsid(newClsid());
  // Another user's entries, where this process may act for one.
  const bool root = tvqtest::canBecomeNobody();
  const tvqtest::UserIds nobody = root ? *tvqtest::nobodyIds() : tvqtest::UserIds{};
  if (root) {
    std::ofstream(folder + "/" + othersClass) << dead << "\n";
    ASSERT_EQ(::chown((folder + "/" + othersClass).c_str(), nobody.uid, nobody.gid), 0);
  }

  PeerProcess& next = spawnPeer();
  ASSERT_NE(next.peer, nullptr);
  std::vector<std::string> expected{std::to_string(::getpid()) + ".sock", std::to_string(next.child.pid) + ".sock",
                                    "class-" + narrowClsid(next.clsid)};
  if (root) {
    expected.push_back(othersClass);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(folder), expected);
}

}  // namespace pal::objcall_leftovers_test
