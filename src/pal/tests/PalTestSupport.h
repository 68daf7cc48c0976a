// Helpers shared by the wait, named-object and message-queue tests: child processes running the
// helper program, and run-root isolation for named objects.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pal/files/PalLocations.h"
#include "pal/wait/PalWaitHub.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"

namespace pal::testing {

// Starts the helper program of the wait tests.
inline tvqtest::Child spawnChild(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                                 bool withStdin = false) {
  return tvqtest::spawnProgram(TVQ_PAL_WAIT_CHILD, args, env, withStdin);
}

// Gives each test its own run root, so named objects of other tests and runs stay invisible, and
// checks that no segment, and no folder of one, outlives the test.
class NamedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = "/tmp/tvq-pal-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    pal::setSystemRoot(root_);
  }
  void TearDown() override {
    // The exit watch lets go of the objects its waits held just after it woke them.
    EXPECT_TRUE(tvqtest::eventually([&] { return leftovers().empty(); }))
        << "left under " << root_ << ": " << ::testing::PrintToString(leftovers());
    // What a test put in the way on purpose (and folders root prepares for other users) goes too.
    removeSegments();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    pal::setSystemRoot("");
  }
  // Segments, and the session and machine folders, that are still there: a folder goes with its
  // last segment. Folders moved aside or prepared by root for another user are not counted.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found = segments();
    const std::string prefix = detail::segmentPrefixForTest();
    for (auto& folder : entries("/dev/shm", prefix)) {
      const std::string rest = folder.substr(std::string("/dev/shm/").size() + prefix.size());
      const bool sessionOrMachine = rest == "g" || (rest.starts_with("u") && rest.find('.') == std::string::npos);
      if (sessionOrMachine) found.push_back(std::move(folder));
    }
    return found;
  }
  // The run root's folders in /dev/shm, and the segment files in them.
  static std::vector<std::string> entries(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name.starts_with(prefix)) found.push_back(dir + "/" + name);
      }
      ::closedir(d);
    }
    return found;
  }
  std::vector<std::string> segments() const {
    std::vector<std::string> found;
    for (const auto& folder : entries("/dev/shm", detail::segmentPrefixForTest()))
      for (auto& file : entries(folder, "")) found.push_back(std::move(file));
    return found;
  }
  size_t segmentsLeft() const { return segments().size(); }
  void removeSegments() const {
    for (const auto& s : segments()) ::unlink(s.c_str());
    for (const auto& folder : entries("/dev/shm", detail::segmentPrefixForTest())) ::rmdir(folder.c_str());
  }
  std::string root_;
};

}  // namespace pal::testing
