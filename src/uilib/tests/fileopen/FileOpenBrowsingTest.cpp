// The file dialog as a user browses with it: the folder's entries, folders entered and left, the
// places, the selection in the name box; and how it looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pal/files/PalLocations.h"
#include "pal/gui/PalGuiPopupMenu.h"  // the keys
#include "pal/text/PalText.h"
#include "uilib/tests/UilibGoldenImages.h"
#include "uilib/tests/fileopen/FileOpenTestSupport.h"

namespace {

using namespace pal::win32;
using uilib::CFileOpenSaveDlg;
using Rows = std::vector<std::u16string>;

// C:\Users\me\Shared: three folders, five files and a hidden one; the user's places exist.
class FileOpenBrowsingTest : public uilibtest::FileOpenTest {
 protected:
  void SetUp() override {
    FileOpenTest::SetUp();
    for (const char* name : {"notes.txt", "photo.jpg", "song.mp3", "backup.zip", "main.cpp", ".hidden"})
      root.write(std::string("Users/me/Shared/") + name, "x");
    for (const char16_t* name : {u"C:\\Users\\me\\Shared\\Projects", u"C:\\Users\\me\\Shared\\Music\\Live",
                                 u"C:\\Users\\me\\Shared\\archive"})
      ZTDirectory::createPath(name);
    home = "home/" + pal::effectiveUidString();
    for (const char* place : {"Desktop", "Documents", "Downloads"}) root.write(home + "/" + place + "/.keep", "");
    dialog.setInitialFolder(u"C:\\Users\\me\\Shared");
  }
  std::string home;
};

TEST_F(FileOpenBrowsingTest, TheListShowsFoldersFirstAndNoHiddenEntries) {
  open();
  EXPECT_EQ(text(CFileOpenSaveDlg::kFolderText), u"C:\\Users\\me\\Shared");
  EXPECT_EQ(rows(CFileOpenSaveDlg::kItemList), (Rows{u"archive", u"Music", u"Projects", u"backup.zip", u"main.cpp",
                                                     u"notes.txt", u"photo.jpg", u"song.mp3"}));
  EXPECT_EQ(rows(CFileOpenSaveDlg::kPlacesList),
            (Rows{u"Home", u"Desktop", u"Documents", u"Downloads", u"Local Disk (C:)"}));
}

TEST_F(FileOpenBrowsingTest, FoldersAreEnteredLeftAndReachedFromThePlaces) {
  open();
  click(CFileOpenSaveDlg::kItemList, 1, 0, true);  // Music
  EXPECT_EQ(text(CFileOpenSaveDlg::kFolderText), u"C:\\Users\\me\\Shared\\Music");
  EXPECT_EQ(rows(CFileOpenSaveDlg::kItemList), (Rows{u"Live"}));
  EXPECT_EQ(text(CFileOpenSaveDlg::kFileNameBox), u"") << "the name put there by the click goes with the folder";
  pal::sendMessage(item(CFileOpenSaveDlg::kUpButton), BM_CLICK_, 0, 0);
  EXPECT_EQ(text(CFileOpenSaveDlg::kFolderText), u"C:\\Users\\me\\Shared");
  click(CFileOpenSaveDlg::kPlacesList, 3);  // Downloads
  EXPECT_EQ(text(CFileOpenSaveDlg::kFolderText),
            u"C:\\home\\" + pal::utf8ToUtf16(pal::effectiveUidString()) + u"\\Downloads");
  EXPECT_TRUE(rows(CFileOpenSaveDlg::kItemList).empty()) << "its only entry is hidden";
  click(CFileOpenSaveDlg::kPlacesList, 4);  // the drive
  for (int i = 0; i < 3; ++i) pal::sendMessage(item(CFileOpenSaveDlg::kUpButton), BM_CLICK_, 0, 0);
  EXPECT_EQ(text(CFileOpenSaveDlg::kFolderText), u"C:\\") << "Up stops at the drive";
  // Enter on a folder enters it too.
  const Rows top = rows(CFileOpenSaveDlg::kItemList);
  const auto users = std::find(top.begin(), top.end(), u"Users");
  ASSERT_NE(users, top.end());
  click(CFileOpenSaveDlg::kItemList, static_cast<int32_t>(users - top.begin()));
  pal::sendMessage(item(CFileOpenSaveDlg::kItemList), WM_KEYDOWN_, VK_RETURN_, 0);
  EXPECT_EQ(text(CFileOpenSaveDlg::kFolderText), u"C:\\Users");
}

TEST_F(FileOpenBrowsingTest, TheSelectionGoesIntoTheNameBoxAndOpenReturnsFullPaths) {
  open();
  click(CFileOpenSaveDlg::kItemList, 6);
  EXPECT_EQ(text(CFileOpenSaveDlg::kFileNameBox), u"photo.jpg") << "one name alone, as it is";
  click(CFileOpenSaveDlg::kItemList, 2, MK_CONTROL_);
  click(CFileOpenSaveDlg::kItemList, 5, MK_CONTROL_);
  EXPECT_EQ(text(CFileOpenSaveDlg::kFileNameBox), u"\"Projects\" \"notes.txt\" \"photo.jpg\"");
  press(CFileOpenSaveDlg::kAcceptButton);
  ASSERT_EQ(result(), 2000);
  std::vector<std::u16string> paths;
  for (const ZTString& p : dialog.getSelectedPaths()) paths.emplace_back(p.c_str());
  EXPECT_EQ(paths, (Rows{u"C:\\Users\\me\\Shared\\Projects", u"C:\\Users\\me\\Shared\\notes.txt",
                         u"C:\\Users\\me\\Shared\\photo.jpg"}));
}

TEST_F(FileOpenBrowsingTest, ADoubleClickOnAFileOpensItAndOneSelectionStaysOneWithoutMultiSelect) {
  open(false);
  click(CFileOpenSaveDlg::kItemList, 4);
  click(CFileOpenSaveDlg::kItemList, 7, MK_SHIFT_);
  EXPECT_EQ(text(CFileOpenSaveDlg::kFileNameBox), u"song.mp3");
  click(CFileOpenSaveDlg::kItemList, 3, 0, true);
  ASSERT_EQ(result(), 2000);
  ASSERT_EQ(dialog.getSelectedPaths().size(), 1u);
  EXPECT_EQ(std::u16string(dialog.getSelectedPaths()[0].c_str()), u"C:\\Users\\me\\Shared\\backup.zip");
}

TEST_F(FileOpenBrowsingTest, TheDialogLooksAsItShouldWithAFileSelected) {
  open();
  click(CFileOpenSaveDlg::kItemList, 6);
  uilibtest::expectControlsInside(dialog.dialogWindow());
  uilibtest::golden::expectLooksLike(folder, dialog.dialogWindow(), "file-open");
}

}  // namespace
