/*
 * Drives the file dialog from outside while its show runs, and checks the result codes and the
 * paths it hands back. The fixture's open starts a show, the tests type into its controls or press
 * them, and result waits for the code; the selected paths are read after that. A separate table
 * test checks how the typed text is split into names, without a dialog.
 */
#include "uilib/fileopen/CFileOpenSaveDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "uilib/tests/fileopen/FileOpenTestSupport.h"

namespace {

using namespace pal::win32;
using uilib::CFileOpenSaveDlg;

using FileOpenDialogTest = uilibtest::FileOpenTest;

TEST_F(FileOpenDialogTest, ASecondShowWhileTheFirstRunsAnswers2009) {
  open();
  // The first show is still running here, so the second must answer at once instead of waiting for
  // it.
  EXPECT_EQ(dialog.show(0, ZTResourceLibrary::getModuleHandle(), true, true).getCode(), 2009);
  dialog.closeDlg();
  EXPECT_EQ(result(), 2028) << "closed without names";
}

TEST_F(FileOpenDialogTest, WithoutATemplateModuleNothingIsShown) {
  EXPECT_EQ(dialog.show(0, nullptr, true, true).getCode(), 2002);
  open();  // the object is free again
}

TEST_F(FileOpenDialogTest, TwoFoldersAndAFileGiveThreeFullPaths) {
  open();
  // Bare names are joined to the dialog's folder, a full path stays as typed, and the second
  // "Music" is dropped: four entries give three paths in typed order.
  typeNames(u"\"Music\" \"notes.txt\" \"C:\\Users\\me\\Photos\" \"Music\"");
  press(CFileOpenSaveDlg::kAcceptButton);
  EXPECT_EQ(result(), 2000);
  const std::vector<ZTString> paths = dialog.getSelectedPaths();
  // An assertion, since the indexing below needs three entries.
  ASSERT_EQ(paths.size(), 3u) << "a repeated name counts once";
  EXPECT_EQ(std::u16string(paths[0].c_str()), u"C:\\Users\\me\\Music");
  EXPECT_EQ(std::u16string(paths[1].c_str()), u"C:\\Users\\me\\notes.txt");
  EXPECT_EQ(std::u16string(paths[2].c_str()), u"C:\\Users\\me\\Photos");
}

TEST_F(FileOpenDialogTest, AFullPathWithoutQuotesIsTakenAsItStands) {
  open();
  typeNames(u"C:\\Users\\me\\notes.txt");
  press(CFileOpenSaveDlg::kAcceptButton);
  EXPECT_EQ(result(), 2000);
  ASSERT_EQ(dialog.getSelectedPaths().size(), 1u);
}

TEST_F(FileOpenDialogTest, AMissingNameShowsTheMessageAndKeepsTheDialogOpen) {
  open();
  // One missing name refuses the whole input, and the message repeats the full text of the box.
  typeNames(u"\"notes.txt\" \"gone.txt\"");
  press(CFileOpenSaveDlg::kAcceptButton);
  const pal::WindowHandle message = waitForMessageDialog();
  ASSERT_NE(message, 0u);
  char16_t text[128] = {};
  // Here 2009 is the id of the message's text control, not the result code of a second show.
  pal::getWindowText(pal::getDlgItem(message, 2009), text, 128);
  EXPECT_EQ(std::u16string(text), u"Cannot find \"notes.txt\" \"gone.txt\"") << "the message formatter's %1";
  pal::postWindowMessage(message, WM_CLOSE_, 0, 0);
  // Had closing the message also ended the dialog, the future would be ready and not time out.
  EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "still open";
  press(CFileOpenSaveDlg::kCancelButton);
  EXPECT_EQ(result(), 2028);
  // Read once the show has ended: the dialog's thread writes the selection.
  EXPECT_TRUE(dialog.getSelectedPaths().empty());
}

TEST_F(FileOpenDialogTest, DestroyingTheObjectEndsAShowOnAnotherThread) {
  auto other = std::make_unique<CFileOpenSaveDlg>();
  CFileOpenSaveDlg* raw = other.get();
  // The lambda takes the raw pointer because the owning pointer is reset while show still runs.
  auto running = std::async(std::launch::async, [raw] {
    return raw->show(0, ZTResourceLibrary::getModuleHandle(), true, false).getCode();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!raw->dialogWindow() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_NE(raw->dialogWindow(), 0u);
  other.reset();
  // The bounded wait comes before get, which would block for good if show never returned.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(running.get(), 2028);
}

TEST(FileNamesTest, QuotedNamesAreSplitAndABareTextIsOneName) {
  // Blanks around bare text are trimmed but inner ones kept, an unclosed quote runs to the end,
  // and an empty pair of quotes gives no name.
  const struct {
    const char16_t* text;
    std::vector<std::u16string> names;
  } table[] = {{u"\"a b\" \"c\"", {u"a b", u"c"}},
               {u"  plain name.txt ", {u"plain name.txt"}},
               {u"\"open", {u"open"}},
               {u"\"\" \"x\"", {u"x"}},
               {u"", {}}};
  for (const auto& row : table) {
    std::vector<std::u16string> names;
    for (const ZTString& n : CFileOpenSaveDlg::splitNames(row.text)) names.emplace_back(n.c_str());
    EXPECT_EQ(names, row.names);
  }
}

}  // namespace
