/*
 * Starts the child program through a replaceable helper command and checks what the caller gets
 * back: a handle and pid of the running program, or a last error that names the reason. The
 * fixture holds that handle and pid for the test body and closes the handle in its destructor,
 * after TearDown has reset the helper and the system root. A test sets the helper before it calls
 * start().
 */
#include "pal/process/PalElevatedStart.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/files/PalLocations.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalWindow.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTempFolder.h"

namespace {

// Stands in for the elevating helper: runs the program in its own place, as pkexec does once the
// user agreed, without asking anyone.
const std::vector<std::string> kAgreeingHelper = {"/usr/bin/env"};

std::u16string childPath() {
  std::u16string path;
  EXPECT_TRUE(pal::unmapPath(TVQ_PAL_PROCESS_CHILD, path)) << TVQ_PAL_PROCESS_CHILD;
  return path;
}

std::string commandName(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // The kernel cuts this name to 15 characters, so a caller has to cut what it compares with.
  std::getline(in, name);
  return name;
}

// The child program lives in the build tree: under the real root every path has a Windows form.
class PalElevatedStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = pal::systemRoot();
    pal::setSystemRoot("");
  }
  void TearDown() override {
    pal::setElevationHelper({});
    pal::setSystemRoot(saved_);
  }

  bool start(const std::vector<std::u16string>& arguments) {
    return pal::startElevated(arguments, process_, pid_);
  }
  uint32_t exitCodeAfterEnd() {
    EXPECT_EQ(pal::waitOne(process_, tvqtest::kLongMs), pal::win32::WAIT_OBJECT_0_);
    uint32_t code = 0;
    EXPECT_TRUE(pal::processExitCode(process_, code));
    return code;
  }
  ~PalElevatedStartTest() override {
    if (process_) pal::closeHandle(process_);
  }

  std::string saved_;
  pal::Handle process_;
  uint32_t pid_ = 0;
};

TEST_F(PalElevatedStartTest, TheAnswerComesOnceTheProgramItselfRuns) {
  pal::setElevationHelper(kAgreeingHelper);
  ASSERT_TRUE(start({childPath(), u"sleep"})) << pal::lastError();
  const std::string own = std::filesystem::path(TVQ_PAL_PROCESS_CHILD).filename().string().substr(0, 15);
  // Read at once, without polling: startElevated may return only after the helper has replaced
  // itself with the program.
  EXPECT_EQ(commandName(pid_), own) << "not the helper any more";
  EXPECT_EQ(pal::waitOne(process_, 0), pal::win32::WAIT_TIMEOUT_);
  ASSERT_TRUE(pal::terminateProcess(process_, 7));
  EXPECT_EQ(exitCodeAfterEnd(), 7u);
}

TEST_F(PalElevatedStartTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  pal::setElevationHelper(kAgreeingHelper);
  const tvqtest::TempFolder folder;
  // Blanks, quotes, a command substitution and backticks in one name: a shell or a second split on
  // the way would change it.
  const std::string target = folder.file("a b;$(touch x) \"q\" `y`.txt");
  ASSERT_TRUE(start({childPath(), u"write-file", pal::utf8ToUtf16(target)})) << pal::lastError();
  EXPECT_EQ(exitCodeAfterEnd(), 0u);
  std::ifstream in(target);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "ran");
  // The folder holds one entry, the file under its literal name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(PalElevatedStartTest, ARefusedOrImpossibleStartSaysWhy) {
  const struct {
    // The helper's own end decides the error. The child's "decline" ends with 126 and gives
    // CANCELLED, /bin/false ends with 1 and gives ACCESS_DENIED, and a helper that does not exist
    // gives NOT_SUPPORTED. In the last row the helper itself runs, but env ends with 127 because
    // it cannot find the program, which gives FILE_NOT_FOUND.
    std::vector<std::string> helper;
    std::u16string program;
    uint32_t error;
  } cases[] = {
      {{TVQ_PAL_PROCESS_CHILD, "decline"}, childPath(), pal::win32::ERROR_CANCELLED_},
      {{"/bin/false"}, childPath(), pal::win32::ERROR_ACCESS_DENIED_},
      {{"/nonexistent/pkexec"}, childPath(), pal::win32::ERROR_NOT_SUPPORTED_},
      {kAgreeingHelper, childPath() + u".missing", pal::win32::ERROR_FILE_NOT_FOUND_},
  };
  for (const auto& c : cases) {
    pal::setElevationHelper(c.helper);
    // Cleared for each row, so an error left by the row before cannot pass for this one.
    pal::setLastError(0);
    EXPECT_FALSE(start({c.program, u"sleep"})) << c.helper[0];
    EXPECT_EQ(pal::lastError(), c.error) << c.helper[0];
    EXPECT_FALSE(process_) << c.helper[0];
  }
}

TEST_F(PalElevatedStartTest, WithoutPkexecNothingStarts) {
  if (::access("/usr/bin/pkexec", X_OK) == 0 || ::access("/bin/pkexec", X_OK) == 0)
    GTEST_SKIP() << "pkexec is installed; the test never really elevates";
  // No helper is set here, so the layer has to look for its default one.
  EXPECT_FALSE(start({childPath(), u"sleep"}));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NOT_SUPPORTED_);
}

}  // namespace
