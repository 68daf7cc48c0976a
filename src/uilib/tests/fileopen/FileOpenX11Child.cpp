// The X11 half of the file dialog test: the dialog on the X display named in argv[1], over a
// folder holding the folder "Music" (with "song.mp3") and "notes.txt"; a user acting through
// xdotool (argv[2]) double-clicks "Music", clicks "song.mp3" (the X window is then saved as a PNG
// at argv[3]) and clicks Open. 0: the full path
// of song.mp3 came back; 2: no display, 3: xdotool failed, 4: no dialog, 5: the folder was not
// entered, 6: the name did not reach the box, 7: wrong result or paths, 8: no screenshot.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pal/files/PalFiles.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiListView.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/fileopen/CFileOpenSaveDlg.h"

namespace {

using uilib::CFileOpenSaveDlg;

std::atomic<int> gCode{0};

struct Xdotool {
  std::string program;
  std::string display;
  bool run(const std::vector<std::string>& args) const {
    const tvqtest::Child child = tvqtest::spawnProgram(program, args, {"DISPLAY=" + display});
    return child.pid > 0 && tvqtest::reapChild(child.pid) == 0;
  }
  bool clickAt(pal::Point p, int times) const {
    return run({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "--repeat",
                std::to_string(times), "--delay", "120", "1"});
  }
};

std::u16string textOf(pal::WindowHandle w) {
  char16_t buffer[512] = {};
  pal::getWindowText(w, buffer, 512);
  return buffer;
}

// Waits (at most `ms`, ten seconds unless told) until `done` holds.
template <typename Done>
bool waitUntil(Done done, int ms = 10000) {
  for (int i = 0; i < ms / 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The screen point in the middle of row `row` of the list, beside its icon.
pal::Point rowPoint(pal::WindowHandle list, int32_t row) {
  pal::Rect r;
  pal::sendMessage(list, pal::win32::LVM_GETITEMRECT_, static_cast<uint64_t>(row), reinterpret_cast<intptr_t>(&r));
  pal::Point p{40, (r.top + r.bottom) / 2};
  pal::clientToScreen(list, p);
  return p;
}

pal::Point centreOf(pal::WindowHandle w) {
  pal::Rect r;
  pal::getWindowRect(w, r);
  return pal::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void actAsUser(CFileOpenSaveDlg* dialog, const Xdotool& user, std::u16string music, std::string png) {
  auto fail = [&](int code) {
    gCode = code;
    dialog->closeDlg();
  };
  if (!waitUntil([&] { return dialog->dialogWindow() != 0; })) return fail(4);
  const pal::WindowHandle window = dialog->dialogWindow();
  const pal::WindowHandle list = pal::getDlgItem(window, CFileOpenSaveDlg::kItemList);
  const pal::WindowHandle folderText = pal::getDlgItem(window, CFileOpenSaveDlg::kFolderText);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // mapped and drawn
  // On a loaded machine a click can reach the window before it is mapped, or the two clicks
  // can land too far apart to count as a double click: the user then clicks again while the
  // folder is not entered.
  bool entered = false;
  for (int attempt = 0; attempt < 4 && !entered && textOf(folderText) != music; ++attempt) {
    if (!user.clickAt(rowPoint(list, 0), 2)) return fail(3);  // "Music", the first entry
    entered = waitUntil([&] { return textOf(folderText) == music; }, 4000);
  }
  if (!entered && !waitUntil([&] { return textOf(folderText) == music; })) {
    std::fprintf(stderr, "folder: %s\n", pal::utf16ToUtf8(textOf(folderText)).c_str());
    return fail(5);
  }
  const pal::WindowHandle box = pal::getDlgItem(window, CFileOpenSaveDlg::kFileNameBox);
  bool named = false;
  for (int attempt = 0; attempt < 4 && !named; ++attempt) {
    if (!user.clickAt(rowPoint(list, 0), 1)) return fail(3);  // "song.mp3"
    named = waitUntil([&] { return textOf(box) == u"song.mp3"; }, 4000);
  }
  if (!named) {
    std::fprintf(stderr, "box: %s\n", pal::utf16ToUtf8(textOf(box)).c_str());
    return fail(6);
  }
  pal::sendMessage(window, 0, 0, 0);  // what the click changed is painted once its thread is idle again
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!pal::x11test::saveShownPng(window, png)) return fail(8);
  const pal::Point open = centreOf(pal::getDlgItem(window, CFileOpenSaveDlg::kAcceptButton));
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!user.clickAt(open, 1)) return fail(3);
    if (waitUntil([&] { return dialog->dialogWindow() == 0; }, 4000)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  tvqtest::TempFolder folder;
  folder.write("ui.strings", {'1', '9', '3', '=', 'x', '\n'});
  folder.write("files/Music/song.mp3", {'x'});
  folder.write("files/notes.txt", {'x'});
  if (ZTResourceLibrary::load(pal::utf8ToUtf16(folder.file("ui.strings")).c_str()).isError()) return 4;
  ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
  std::u16string files;
  if (!pal::unmapPath(folder.file("files"), files)) return 4;
  const std::u16string music = files + u"\\Music";
  CFileOpenSaveDlg dialog;
  dialog.setInitialFolder(files.c_str());
  std::thread user(actAsUser, &dialog, Xdotool{argv[2], argv[1]}, music, std::string(argv[3]));
  const int32_t result = dialog.show(0, ZTResourceLibrary::getModuleHandle(), false, true).getCode();
  user.join();
  if (gCode) return gCode;
  const std::vector<ZTString> paths = dialog.getSelectedPaths();
  if (result != 2000 || paths.size() != 1 || std::u16string(paths[0].c_str()) != music + u"\\song.mp3") {
    std::fprintf(stderr, "result %d, %zu paths, first \"%s\"\n", result, paths.size(),
                 paths.empty() ? "" : pal::utf16ToUtf8(paths[0].c_str()).c_str());
    return 7;
  }
  return 0;
}
