// Dropped files: which entries of a URI list are local files, and a drop's way to the window
// that accepts files (headless; the XDND side is in the X11 test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDrop.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "testsupport/TvqTempFolder.h"

namespace {

struct UriCase {
  const char* entry;       // after file:// (or whole, with a scheme); $ is the folder
  const char* localFile;   // the path it gives below the folder, or null when left out
};

class DropUriListTest : public testing::TestWithParam<UriCase> {};

TEST_P(DropUriListTest, OnlyLocalRegularFilesAreTaken) {
  tvqtest::TempFolder folder("tvq-drop");
  folder.write("plain.txt", {'x'});
  folder.write("a b \xC3\xBC.txt", {'x'});
  folder.write("sub/inner.txt", {'x'});
  std::string entry = GetParam().entry;
  if (const size_t at = entry.find('$'); at != std::string::npos) entry.replace(at, 1, folder.path());
  // The list is in the form other programs send: lines ending in CR LF, with a comment line that
  // must not be taken for a file. The last argument is the name under which this machine counts as
  // local.
  const std::vector<std::u16string> files = pal::localFilesOfUriList("# a comment\r\n" + entry + "\r\n", "thishost");
  if (!GetParam().localFile) {
    EXPECT_TRUE(files.empty());
    return;
  }
  EXPECT_EQ(files, std::vector<std::u16string>{pal::utf8ToUtf16(folder.path() + "/" + GetParam().localFile)});
}

// The file plain.txt exists in several of the refused rows, so those are turned down for their
// address and not for a missing file. With %00, a decoded zero byte would end the path early and
// make it name plain.txt, although the entry says something else.
INSTANTIATE_TEST_SUITE_P(
    Entries, DropUriListTest,
    testing::Values(UriCase{"file://$/plain.txt", "plain.txt"},
                    UriCase{"file://localhost$/plain.txt", "plain.txt"},
                    UriCase{"file://thishost$/plain.txt", "plain.txt"},
                    UriCase{"file://$/a%20b%20%C3%BC.txt", "a b \xC3\xBC.txt"},
                    UriCase{"file://$/sub/inner.txt", "sub/inner.txt"},
                    UriCase{"file://$/sub", nullptr},              // a folder
                    UriCase{"file://$/missing.txt", nullptr},
                    UriCase{"file://elsewhere$/plain.txt", nullptr},  // another host's
                    UriCase{"file://$/plain.txt%00.exe", nullptr},
                    UriCase{"file://$/%FF.txt", nullptr},          // not UTF-8
                    UriCase{"http://example.com/plain.txt", nullptr},
                    UriCase{"$/plain.txt", nullptr}));             // no address at all

TEST(DropUriListTest, EveryTakenFileInOrderAndEachPathWhole) {
  tvqtest::TempFolder folder("tvq-drop");
  // The part below the folder is 120 + 1 + 120 + 9 = 250 characters long. With the folder's own
  // path in front it passes 260, the classic Windows path limit, and must not be cut there.
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/long.txt";
  folder.write(deep, {'x'});
  folder.write("second.txt", {'x'});
  // Here the lines end in a bare newline, which must part the entries just as CR LF does.
  const std::string list = "file://" + folder.path() + "/" + deep + "\nfile://" + folder.path() + "/second.txt\n";
  const std::vector<std::u16string> files = pal::localFilesOfUriList(list, "");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_GT(files[0].size(), 260u);
  EXPECT_EQ(files[0], pal::utf8ToUtf16(folder.path() + "/" + deep));
  EXPECT_EQ(files[1], pal::utf8ToUtf16(folder.path() + "/second.txt"));
}

// Counts the drops that arrived. The checks in the procedure below run only if the message comes,
// so the test needs this number to know that they ran.
int64_t drops = 0;
int64_t recordingProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == pal::win32::WM_DROPFILES_) {
    ++drops;
    std::vector<std::u16string> files;
    // The drop's handle comes in wParam and can be read until the default procedure has had the
    // message. That procedure releases the drop, so the files have to be fetched before it is
    // called.
    EXPECT_TRUE(pal::dragQueryFiles(wParam, files));
    EXPECT_EQ(files, std::vector<std::u16string>{u"/tmp/a.txt"});
  }
  const int64_t r = pal::defWindowProc(window, message, wParam, lParam);
  if (message == pal::win32::WM_DROPFILES_) {
    std::vector<std::u16string> files;
    EXPECT_FALSE(pal::dragQueryFiles(wParam, files)) << "the default procedure finishes the drop";
  }
  return r;
}

TEST(DropTest, TheDropGoesToTheAcceptingWindowOrItsAncestorAndEndsWithTheDefaultProcedure) {
  pal::WindowClassInfo info;
  info.name = u"PalGuiDropTest";
  info.procedure = &recordingProc;
  pal::registerClass(info);
  pal::CreateWindowArgs top;
  top.className = u"PalGuiDropTest";
  top.style = pal::win32::WS_VISIBLE_;
  top.x = 10;
  top.y = 10;
  top.width = 100;
  top.height = 100;
  const pal::WindowHandle parent = pal::createWindowEx(top);
  pal::CreateWindowArgs inner = top;
  // The child covers the upper left 50 by 50 of the parent. The point 20, 20 therefore lies in
  // both windows, while 80, 80 lies in the parent alone.
  inner.style = pal::win32::WS_VISIBLE_ | pal::win32::WS_CHILD_;
  inner.parent = parent;
  inner.x = 0;
  inner.y = 0;
  inner.width = 50;
  inner.height = 50;
  const pal::WindowHandle child = pal::createWindowEx(inner);
  EXPECT_EQ(pal::dropTargetAt(pal::Point{20, 20}), 0u) << "no window takes files yet";
  pal::dragAcceptFiles(parent, true);
  EXPECT_EQ(pal::dropTargetAt(pal::Point{20, 20}), parent) << "the child's nearest accepting ancestor";
  // Once the child accepts files itself it is chosen before its parent, and the parent stays the
  // target wherever the child does not reach.
  pal::dragAcceptFiles(child, true);
  EXPECT_EQ(pal::dropTargetAt(pal::Point{20, 20}), child);
  EXPECT_EQ(pal::dropTargetAt(pal::Point{80, 80}), parent);

  drops = 0;
  // The drop is only queued here. The procedure sees it in the loop below, which must run before
  // the count is checked.
  ASSERT_TRUE(pal::postDrop(child, {u"/tmp/a.txt"}, pal::Point{3, 4}));
  pal::Message m;
  while (pal::peekMessage(m)) pal::dispatchMessage(m);
  EXPECT_EQ(drops, 1);
  pal::destroyWindow(parent);
}

}  // namespace
