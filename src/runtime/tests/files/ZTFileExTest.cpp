#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "testsupport/TvqSysRoot.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/files/ZTFileEx.h"
#include "runtime/registry/ZTRegMultiString.h"
#include "runtime/tests/TestSupport.h"

namespace {

using zttest::narrow;

class ZTFileExTest : public ::testing::Test {
 protected:
  // The recorded list, each entry as narrow text.
  std::vector<std::string> pending() {
    ZTClearEntry entry(pal::kSessionManagerKey, pal::RegRoot::LocalMachine, 0);
    ZTRegMultiString list;
    entry.readMultiString(pal::kPendingRenamesValue, list, ZTRegMultiString());
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(narrow(s.c_str()));
    return out;
  }
  tvqtest::SysRoot root_;
};

TEST_F(ZTFileExTest, RebootDeletionIsRecordedAndCancelled) {
  root_.write("a.dll", "");
  root_.write("b.dll", "");
  ASSERT_FALSE(ZTFileEx::deleteOnReboot(u"C:\\a.dll").isError());
  ASSERT_FALSE(ZTFileEx::deleteOnReboot(u"C:\\b.dll").isError());
  EXPECT_EQ(pending(), (std::vector<std::string>{"\\??\\C:\\a.dll", "", "\\??\\C:\\b.dll", ""}));
  EXPECT_TRUE(root_.exists("a.dll"));

  ASSERT_FALSE(ZTFileEx::cancelPendingRename(u"c:\\A.DLL").isError());
  EXPECT_EQ(pending(), (std::vector<std::string>{"\\??\\C:\\b.dll", ""}));
  EXPECT_EQ(ZTFileEx::cancelPendingRename(u"C:\\a.dll").getCode(), ZTError::eNotFound);

  std::vector<std::u16string> failures;
  ASSERT_TRUE(pal::applyPendingFileRenames(&failures));
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(root_.exists("a.dll"));
  EXPECT_FALSE(root_.exists("b.dll"));
  // Without a recorded value there is nothing to cancel, which is no error.
  EXPECT_FALSE(ZTFileEx::cancelPendingRename(u"C:\\a.dll").isError());
}

TEST_F(ZTFileExTest, DeleteNowOrOnRebootFallsBackToTheRecord) {
  root_.write("now.txt", "");
  root_.write("locked.txt", "");
  std::filesystem::permissions(root_ / "locked.txt", std::filesystem::perms::owner_read);  // read-only
  auto log = zttest::LogCapture::install();
  EXPECT_FALSE(ZTFileEx::deleteNowOrOnReboot(u"C:\\now.txt").isError());
  EXPECT_FALSE(root_.exists("now.txt"));
  EXPECT_TRUE(pending().empty());
  EXPECT_FALSE(ZTFileEx::deleteNowOrOnReboot(u"C:\\locked.txt").isError());
  EXPECT_EQ(pending(), (std::vector<std::string>{"\\??\\C:\\locked.txt", ""}));
  EXPECT_TRUE(log->contains(u"DeleteFile()"));
  ztUninstallLogLineSink();
}

TEST_F(ZTFileExTest, CopyReplacingCancelsARecordedOperationOnTheTarget) {
  root_.write("new.dll", "new");
  root_.write("old.dll", "old");
  ASSERT_FALSE(ZTFileEx::deleteOnReboot(u"C:\\old.dll").isError());
  ASSERT_FALSE(ZTFileEx::copyReplacing(u"C:\\new.dll", u"C:\\old.dll").isError());
  EXPECT_EQ(root_.read("old.dll"), "new");
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(ZTFileEx::copyReplacing(u"C:\\none.dll", u"C:\\old.dll").getCode(), ZTError::eNotFound);
}

}  // namespace
