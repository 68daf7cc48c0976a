/*
 * Plays the user in front of the folder picker and checks what the browse reports afterwards. Each
 * test builds a CDirectoryBrowse over a temporary system root, lets the picker open, drives its
 * controls with window messages, and then reads the result code and the path. browse() carries
 * that sequence for the tests that end through the dialog; the last test destroys the browser
 * instead. The test thread blocks on the done event without pumping, so the picker's messages have
 * to be handled on another thread.
 */
#include "uilib/browse/CDirectoryBrowse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pal/files/PalLocations.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiPopupMenu.h"  // the keys
#include "pal/gui/PalGuiTreeView.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/files/ZTDirectory.h"
#include "testsupport/TvqSysRoot.h"
#include "uilib/browse/FolderPicker.h"
#include "uilib/tests/UilibGoldenImages.h"
#include "uilib/tests/UilibTestSupport.h"
#include "uilib/tests/fileopen/FileOpenTestSupport.h"

namespace {

using namespace pal::win32;
using uilib::CDirectoryBrowse;

// The user in front of the picker: waits (bounded) until it is open, then acts on it.
pal::WindowHandle waitForPicker() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!CDirectoryBrowse::openPicker() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Asked once more after the loop, so a picker that opens just at the deadline still counts; 0
  // means none opened in time.
  return CDirectoryBrowse::openPicker();
}

class DirectoryBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.make(0, 0, 50, 50));
    ZTDirectory::createPath(u"C:\\Users\\me\\Music");
  }
  // Runs a browse whose picker `act` handles; answers whether the owner heard of the end.
  bool browse(CDirectoryBrowse& b, void (*act)(pal::WindowHandle picker)) {
    if (b.start().isError()) return false;
    const pal::WindowHandle picker = waitForPicker();
    if (!picker) return false;
    // A plain function pointer takes only lambdas without captures, which is why the helpers they
    // call are static. The action must end the picker, or the wait below fails.
    act(picker);
    if (done.wait(10000).isError()) return false;
    pal::Message m;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      // The event and the owner's message are separate signals, so the message gets its own five
      // seconds. It is recognised before dispatch and never reaches the owner's window procedure;
      // whatever else is queued is dispatched as usual.
      if (pal::peekMessage(m)) {
        if (m.message == CDirectoryBrowse::kBrowseDone) return true;
        pal::dispatchMessage(m);
      }
    }
    return false;
  }
  static void type(pal::WindowHandle picker, const char16_t* text) {
    pal::setWindowText(pal::getDlgItem(picker, uilib::FolderPicker::kPathControl), text);
  }
  // The buffer starts zeroed, so if nothing is written the answer is an empty string.
  static std::u16string text(pal::WindowHandle picker, int32_t id) {
    char16_t buffer[260] = {};
    pal::getWindowText(pal::getDlgItem(picker, id), buffer, 260);
    return buffer;
  }
  // The rows the tree shows, each indented by two blanks a level.
  static std::vector<std::u16string> shownRows(pal::WindowHandle tree) {
    std::vector<std::u16string> rows;
    // Parent 0 stands for the root, so the walk starts at the first top-level item.
    addShown(tree, 0, 0, rows);
    return rows;
  }
  // Walks depth first, an item before its children and those before its next sibling, so a row's
  // index in the list is its line in an unscrolled tree. A collapsed item is listed, but its
  // children are not.
  static void addShown(pal::WindowHandle tree, uint64_t parent, int depth, std::vector<std::u16string>& rows) {
    for (auto item =
             static_cast<uint64_t>(pal::sendMessage(tree, TVM_GETNEXTITEM_, TVGN_CHILD_, static_cast<int64_t>(parent)));
         item; item = static_cast<uint64_t>(
                   pal::sendMessage(tree, TVM_GETNEXTITEM_, TVGN_NEXT_, static_cast<int64_t>(item)))) {
      pal::TreeViewItem got;
      got.item = item;
      // The item handle goes in through the struct, and the text and expanded flag come back in
      // it.
      pal::sendMessage(tree, TVM_GETITEMW_, 0, reinterpret_cast<intptr_t>(&got));
      rows.push_back(std::u16string(static_cast<size_t>(depth) * 2, u' ') + got.text);
      if (got.expanded) addShown(tree, item, depth + 1, rows);
    }
  }
  // Aims 5 pixels below the row's top edge at x 120, with y in the high word and x in the low one.
  // Rows count from the top of the client area, so the tree must not be scrolled: row 2 is hit at
  // twice the row height plus 5.
  static void clickRow(pal::WindowHandle tree, int32_t row) {
    const int64_t at = (static_cast<int64_t>(row * pal::kTreeViewRowHeight + 5) << 16) | 120;
    pal::sendMessage(tree, WM_LBUTTONDOWN_, 0, at);
    pal::sendMessage(tree, WM_LBUTTONUP_, 0, at);
  }
  // The user's places, and Documents/Projects/2026 (with a subfolder and a hidden one) below home.
  std::u16string makePlaces() {
    // A file below home/ in the root appears below C:\home, so the returned path names the folder
    // 2026 made here. The .keep files are there only to bring their folders into being.
    const std::string home = "home/" + pal::effectiveUidString();
    for (const char* place : {"Desktop", "Downloads", "Documents/Letters", "Documents/Projects/2026/Q1",
                              "Documents/Projects/2026/.cache", "Documents/Projects/Old"})
      root.write(home + "/" + place + "/.keep", "");
    return u"C:\\home\\" + pal::utf8ToUtf16(pal::effectiveUidString()) + u"\\Documents\\Projects\\2026";
  }

  // Declared first, so the root is made before the owner window and the event and outlives them
  // both.
  tvqtest::SysRoot root;
  uilibtest::TopWindow owner;
  ZTEvent done{nullptr, 1};
};

TEST_F(DirectoryBrowseTest, CancellingGives2013AndKeepsTheInitialFolder) {
  CDirectoryBrowse b(owner.getHwnd(), u"Save files to", u"C:\\Users\\me", &done);
  ASSERT_TRUE(browse(b, [](pal::WindowHandle picker) {
    // Posted, not sent, so the action returns without waiting for the dialog to close.
    pal::postWindowMessage(picker, WM_COMMAND_, static_cast<uint64_t>(IDCANCEL_), 0);
  }));
  EXPECT_EQ(b.result().getCode(), 2013);
  EXPECT_EQ(std::u16string(b.path().c_str()), u"C:\\Users\\me");
}

TEST_F(DirectoryBrowseTest, TheChosenFolderBecomesThePath) {
  CDirectoryBrowse b(owner.getHwnd(), u"Save files to", u"C:\\Users\\me", &done);
  ASSERT_TRUE(browse(b, [](pal::WindowHandle picker) {
    // Only the path box is changed; the tree selection stays where it opened, so the result shows
    // that the typed text decides.
    type(picker, u"C:\\Users\\me\\Music");
    pal::postWindowMessage(picker, WM_COMMAND_, static_cast<uint64_t>(IDOK_), 0);
  }));
  EXPECT_EQ(b.result().getCode(), 2000);
  EXPECT_EQ(std::u16string(b.path().c_str()), u"C:\\Users\\me\\Music");
}

TEST_F(DirectoryBrowseTest, AChoiceThatIsNoFolderGives2008) {
  CDirectoryBrowse b(owner.getHwnd(), u"", u"C:\\Nowhere\\At\\All", &done);
  ASSERT_TRUE(browse(b, [](pal::WindowHandle picker) {
    // OK is given with the path box untouched, so the missing initial folder is itself the choice.
    pal::postWindowMessage(picker, WM_COMMAND_, static_cast<uint64_t>(IDOK_), 0);
  })) << "a missing initial folder still opens the picker";
  EXPECT_EQ(b.result().getCode(), 2008);
  EXPECT_EQ(std::u16string(b.result().getMessage()), u"SHGetPathFromIDList failed to convert folder ID to path");
  EXPECT_EQ(std::u16string(b.path().c_str()), u"C:\\Nowhere\\At\\All");
}

TEST_F(DirectoryBrowseTest, TheTreeOpensAtTheInitialFolderAndAClickChoosesAnother) {
  CDirectoryBrowse b(owner.getHwnd(), u"Save files to", u"C:\\Users\\me\\", &done);
  ASSERT_TRUE(browse(b, [](pal::WindowHandle picker) {
    const pal::WindowHandle tree = pal::getDlgItem(picker, uilib::FolderPicker::kTreeControl);
    const std::vector<std::u16string> rows = shownRows(tree);
    // The drive is at level 0 and Users at level 1, so "me" has four blanks and its child Music
    // six.
    const auto me = std::find(rows.begin(), rows.end(), u"    me");
    // A failed assertion leaves only this lambda. The picker stays open and browse() answers false
    // once its wait on the event ends.
    ASSERT_NE(me, rows.end()) << "the drive, Users and me expanded";
    EXPECT_EQ(*(me + 1), u"      Music") << "and me's own folders shown";
    EXPECT_EQ(text(picker, uilib::FolderPicker::kPathControl), u"C:\\Users\\me\\");
    // The iterator distance is the row number to click, which holds because the list follows the
    // order on screen.
    clickRow(tree, static_cast<int32_t>(me + 1 - rows.begin()));
    EXPECT_EQ(text(picker, uilib::FolderPicker::kPathControl), u"C:\\Users\\me\\Music");
    pal::sendMessage(tree, WM_KEYDOWN_, VK_RETURN_, 0);  // Enter in the tree chooses
  }));
  EXPECT_EQ(b.result().getCode(), 2000);
  EXPECT_EQ(std::u16string(b.path().c_str()), u"C:\\Users\\me\\Music");
}

TEST_F(DirectoryBrowseTest, ThePickerLooksAsItShouldTwoLevelsDown) {
  CDirectoryBrowse b(owner.getHwnd(), u"Save files to", ZTString(makePlaces().c_str()), &done);
  ASSERT_TRUE(browse(b, [](pal::WindowHandle picker) {
    const pal::WindowHandle tree = pal::getDlgItem(picker, uilib::FolderPicker::kTreeControl);
    // The folder is reached through Documents, so the drive row stays collapsed. 2026 is expanded,
    // as Q1 shows, and the hidden .cache is left out.
    EXPECT_EQ(shownRows(tree), (std::vector<std::u16string>{u"Home", u"Desktop", u"Documents", u"  Letters",
                                                            u"  Projects", u"    2026", u"      Q1", u"    Old",
                                                            u"Downloads", u"Local Disk (C:)"}));
    uilibtest::expectControlsInside(picker);
    // The image is compared while the picker is still up, so OK must come after it. The temporary
    // resource folder lasts until the call returns, long enough for its strings path to be used.
    uilibtest::golden::expectLooksLike(uilibtest::ResourceFolder(), picker, "directory-browser");
    pal::postWindowMessage(picker, WM_COMMAND_, static_cast<uint64_t>(IDOK_), 0);
  }));
  EXPECT_EQ(b.result().getCode(), 2000);
}

TEST_F(DirectoryBrowseTest, DestroyingTheBrowserClosesAnOpenPicker) {
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner scope ends with the picker still open, so the destructor has to close it. The
    // checks below run right after it, without pumping or waiting, so the picker must be gone and
    // the event set by the time it returns.
    CDirectoryBrowse b(owner.getHwnd(), u"Save files to", u"C:\\Users\\me", &done);
    ASSERT_FALSE(b.start().isError());
    ASSERT_NE(waitForPicker(), 0u);
  }
  EXPECT_EQ(CDirectoryBrowse::openPicker(), 0u);
  EXPECT_TRUE(done.isSet() == ZTStatus::eYes);
  // The time covers opening as well as closing.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
