#include "uilib/browse/CDirectoryBrowse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/files/ZTDirectory.h"
#include "testsupport/TvqSysRoot.h"
#include "uilib/browse/FolderPicker.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;
using uilib::CDirectoryBrowse;

// The user in front of the picker: waits (bounded) until it is open, then acts on it.
pal::WindowHandle waitForPicker() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!CDirectoryBrowse::openPicker() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    act(picker);
    if (done.wait(10000).isError()) return false;
    pal::Message m;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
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

  tvqtest::SysRoot root;
  uilibtest::TopWindow owner;
  ZTEvent done{nullptr, 1};
};

TEST_F(DirectoryBrowseTest, CancellingGives2013AndKeepsTheInitialFolder) {
  CDirectoryBrowse b(owner.getHwnd(), u"Save files to", u"C:\\Users\\me", &done);
  ASSERT_TRUE(browse(b, [](pal::WindowHandle picker) {
    pal::postWindowMessage(picker, WM_COMMAND_, static_cast<uint64_t>(IDCANCEL_), 0);
  }));
  EXPECT_EQ(b.result().getCode(), 2013);
  EXPECT_EQ(std::u16string(b.path().c_str()), u"C:\\Users\\me");
}

TEST_F(DirectoryBrowseTest, TheChosenFolderBecomesThePath) {
  CDirectoryBrowse b(owner.getHwnd(), u"Save files to", u"C:\\Users\\me", &done);
  ASSERT_TRUE(browse(b, [](pal::WindowHandle picker) {
    type(picker, u"C:\\Users\\me\\Music");
    pal::postWindowMessage(picker, WM_COMMAND_, static_cast<uint64_t>(IDOK_), 0);
  }));
  EXPECT_EQ(b.result().getCode(), 2000);
  EXPECT_EQ(std::u16string(b.path().c_str()), u"C:\\Users\\me\\Music");
}

TEST_F(DirectoryBrowseTest, AChoiceThatIsNoFolderGives2008) {
  CDirectoryBrowse b(owner.getHwnd(), u"", u"C:\\Nowhere\\At\\All", &done);
  ASSERT_TRUE(browse(b, [](pal::WindowHandle picker) {
    pal::postWindowMessage(picker, WM_COMMAND_, static_cast<uint64_t>(IDOK_), 0);
  })) << "a missing initial folder still opens the picker";
  EXPECT_EQ(b.result().getCode(), 2008);
  EXPECT_EQ(std::u16string(b.result().getMessage()), u"SHGetPathFromIDList failed to convert folder ID to path");
  EXPECT_EQ(std::u16string(b.path().c_str()), u"C:\\Nowhere\\At\\All");
}

TEST_F(DirectoryBrowseTest, DestroyingTheBrowserClosesAnOpenPicker) {
  const auto start = std::chrono::steady_clock::now();
  {
    CDirectoryBrowse b(owner.getHwnd(), u"Save files to", u"C:\\Users\\me", &done);
    ASSERT_FALSE(b.start().isError());
    ASSERT_NE(waitForPicker(), 0u);
  }
  EXPECT_EQ(CDirectoryBrowse::openPicker(), 0u);
  EXPECT_TRUE(done.isSet() == ZTStatus::eYes);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
