/*
 * Answers questions about the desktop and passes requests on to it, with a replaceable fake
 * consulted first. The fake's pointer and its contents are reached under one lock, which most
 * functions release before they turn to the display or start a process. Addresses and paths are
 * checked before either the fake or xdg-open gets them.
 */
#include "pal/gui/PalGuiShell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"

extern char** environ;

namespace pal {

namespace {

std::mutex& shellLock() {
  static std::mutex lock;
  return lock;
}

// Returns a reference to the pointer so that setFakeShell can assign through it; callers hold
// shellLock.
FakeShell*& fakeShell() {
  static FakeShell* shell = nullptr;
  return shell;
}

// True means only that the process was started, not that anything opened. The strings are local
// copies because argv needs writable char pointers.
bool startDetached(const std::string& address) {
  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open hands the address on and ends; its end is collected here.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait, so EINTR tries again; without this wait the ended child
    // would stay a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

// The pointer is kept, not owned: the fake must outlive its use, until another call replaces or
// clears it.
void setFakeShell(FakeShell* shell) {
  std::lock_guard<std::mutex> guard(shellLock());
  fakeShell() = shell;
}

// The lock is held while `act` runs and is not recursive, so `act` must not call functions here
// that take it.
void withFakeShell(void (*act)(FakeShell&, void*), void* context) {
  std::lock_guard<std::mutex> guard(shellLock());
  if (fakeShell()) act(*fakeShell(), context);
}

bool getTaskbarRect(Rect& out) {
  {
    std::lock_guard<std::mutex> guard(shellLock());
    if (fakeShell()) {
      if (!fakeShell()->taskbar) return false;
      out = *fakeShell()->taskbar;
      return true;
    }
  }
  // The panels lie between the screen and the window manager's work area: the widest strip of
  // the four is taken for the taskbar.
  Rect area;
  if (!gui::displayWorkArea(area)) return false;
  const int32_t width = getSystemMetrics(win32::SM_CXSCREEN_), height = getSystemMetrics(win32::SM_CYSCREEN_);
  // Top, bottom, left and right strips. On a 1920x1080 screen with a work area from 0,0 to
  // 1920,1040, only the bottom one has a size: 1920 x 40 = 76800.
  const Rect strips[] = {{0, 0, width, area.top},
                         {0, area.bottom, width, height},
                         {0, 0, area.left, height},
                         {area.right, 0, width, height}};
  const auto size = [](const Rect& r) { return r.empty() ? 0 : int64_t{r.width()} * r.height(); };
  // Compared by area, not by width; on a tie the earlier strip in the list wins.
  const Rect* widest = std::max_element(std::begin(strips), std::end(strips),
                                        [&](const Rect& a, const Rect& b) { return size(a) < size(b); });
  if (size(*widest) == 0) return false;
  out = *widest;
  return true;
}

bool getMonitorWorkArea(WindowHandle window, Rect& out) {
  std::lock_guard<std::mutex> guard(shellLock());
  if (fakeShell() && !fakeShell()->workAreas.empty()) {
    Rect r;
    const bool known = window != 0 && getWindowRect(window, r);
    const Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The first area stands unless the window's centre falls inside another. Right and bottom
    // edges are exclusive: a window from x 1800 to 2100 has its centre at 1950, so it belongs to
    // an area starting at 1920.
    out = fakeShell()->workAreas.front();
    for (const Rect& area : fakeShell()->workAreas)
      if (known && centre.x >= area.left && centre.x < area.right && centre.y >= area.top && centre.y < area.bottom)
        out = area;
    return true;
  }
  // The window manager's work area spans every monitor; without one, the screen.
  if (!fakeShell() && gui::displayWorkArea(out)) return true;
  const int32_t width = getSystemMetrics(win32::SM_CXSCREEN_), height = getSystemMetrics(win32::SM_CYSCREEN_);
  if (width <= 0 || height <= 0) return false;
  out = Rect{0, 0, width, height};
  return true;
}

bool getMonitorRects(std::vector<Rect>& out) {
  {
    std::lock_guard<std::mutex> guard(shellLock());
    if (fakeShell() && !fakeShell()->monitors.empty()) {
      out = fakeShell()->monitors;
      return true;
    }
  }
  const int32_t width = getSystemMetrics(win32::SM_CXSCREEN_), height = getSystemMetrics(win32::SM_CYSCREEN_);
  if (width <= 0 || height <= 0) return false;
  out.assign(1, Rect{0, 0, width, height});
  return true;
}

bool flashWindowOnce(WindowHandle window) {
  {
    std::lock_guard<std::mutex> guard(shellLock());
    // Recorded before the null check, so the fake also sees calls for window 0.
    if (fakeShell()) fakeShell()->flashed.push_back(window);
  }
  if (window == 0) return false;
  // Minimised, the window keeps asking for attention until it is restored.
  if (isIconic(window)) gui::displayAttention(window, true);
  return true;
}

bool isWebAddress(const std::u16string& address) {
  std::u16string scheme;
  for (char16_t c : address) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  const size_t colon = address.find(u"://");
  if (colon == std::u16string::npos || colon + 3 >= address.size()) return false;
  // Setting bit 0x20 lowercases ASCII letters, 'H' (0x48) becoming 'h' (0x68).
  for (size_t i = 0; i < colon; ++i) scheme += static_cast<char16_t>(address[i] | 0x20);
  return scheme == u"http" || scheme == u"https";
}

bool openWebAddress(const std::u16string& address) {
  if (!isWebAddress(address)) return false;
  const std::string utf8 = utf16ToUtf8(address);
  {
    std::lock_guard<std::mutex> guard(shellLock());
    if (fakeShell()) {
      fakeShell()->opened.push_back(utf8);
      return true;
    }
  }
  return startDetached(utf8);
}

bool openLocalPath(const std::u16string& path) {
  // The leading slash also keeps the argument from starting with a dash, as an option would.
  // Spaces pass here, unlike in a web address.
  if (path.empty() || path.front() != u'/') return false;
  for (char16_t c : path)
    if (c < 0x20 || c == 0x7F) return false;
  const std::string utf8 = utf16ToUtf8(path);
  {
    std::lock_guard<std::mutex> guard(shellLock());
    if (fakeShell()) {
      fakeShell()->opened.push_back(utf8);
      return true;
    }
  }
  return startDetached(utf8);
}

}  // namespace pal
