/*
 * Holds the file lists of drops until the receiving window has read them. postDrop stores the
 * paths and the point under a new number and posts WM_DROPFILES_ with that number. The receiver
 * reads them through the query functions and then has to call dragFinish, or the entry stays in
 * the table. One mutex guards the table and the counter.
 */
#include "pal/gui/PalGuiDrop.h"

#include <glib.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"

namespace pal {

namespace {

struct Drop {
  std::vector<std::u16string> paths;
  Point point;
};

struct Drops {
  std::mutex lock;
  std::map<uint64_t, Drop> held;
  uint64_t last = 0;
};

Drops& drops() {
  static Drops d;
  return d;
}

bool acceptsFiles(WindowHandle window) {
  return (static_cast<uint64_t>(getWindowLongPtr(window, win32::GWL_EXSTYLE_)) & win32::WS_EX_ACCEPTFILES_) != 0;
}

// The local path of one file:// address, or empty.
std::string localPathOf(const char* uri, std::string_view hostName) {
  gchar* host = nullptr;
  GError* error = nullptr;
  gchar* path = g_filename_from_uri(uri, &host, &error);
  std::string out;
  const std::string_view h = host ? std::string_view(host) : std::string_view();
  // Only files of this machine count: no host, localhost or the given host name. With another host
  // the path would name a different file here.
  if (path && (h.empty() || h == "localhost" || (!hostName.empty() && h == hostName))) out = path;
  g_free(path);
  g_free(host);
  if (error) g_error_free(error);
  return out;
}

}  // namespace

bool dragAcceptFiles(WindowHandle window, bool accept) {
  if (!isWindow(window)) return false;
  const uint64_t style = static_cast<uint64_t>(getWindowLongPtr(window, win32::GWL_EXSTYLE_));
  const uint64_t wanted = accept ? (style | win32::WS_EX_ACCEPTFILES_) : (style & ~uint64_t{win32::WS_EX_ACCEPTFILES_});
  if (wanted != style) setWindowLongPtr(window, win32::GWL_EXSTYLE_, static_cast<int64_t>(wanted));
  return true;
}

WindowHandle dropTargetAt(Point screen) {
  // A window that does not accept files passes the drop to its nearest accepting ancestor.
  for (WindowHandle w = windowFromPoint(screen); w; w = getParent(w))
    if (acceptsFiles(w)) return w;
  return 0;
}

bool postDrop(WindowHandle window, std::vector<std::u16string> paths, Point client) {
  Drops& d = drops();
  uint64_t handle = 0;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    // Numbers start at 1 and rise, so the number of a finished drop does not lead to a later one.
    handle = ++d.last;
    d.held.emplace(handle, Drop{std::move(paths), client});
  }
  if (postWindowMessage(window, win32::WM_DROPFILES_, handle, 0)) return true;
  // Nobody will receive the number, so the entry is removed here. The lock was released above, as
  // dragFinish takes it again.
  dragFinish(handle);
  return false;
}

bool dragQueryFiles(uint64_t drop, std::vector<std::u16string>& out) {
  Drops& d = drops();
  std::lock_guard<std::mutex> guard(d.lock);
  const auto it = d.held.find(drop);
  if (it == d.held.end()) return false;
  out = it->second.paths;
  return true;
}

bool dragQueryPoint(uint64_t drop, Point& out) {
  Drops& d = drops();
  std::lock_guard<std::mutex> guard(d.lock);
  const auto it = d.held.find(drop);
  if (it == d.held.end()) return false;
  out = it->second.point;
  return true;
}

void dragFinish(uint64_t drop) {
  Drops& d = drops();
  std::lock_guard<std::mutex> guard(d.lock);
  // An unknown or already finished number changes nothing.
  d.held.erase(drop);
}

std::vector<std::u16string> localFilesOfUriList(std::string_view list, std::string_view hostName) {
  std::vector<std::u16string> files;
  // g_uri_list_extract_uris takes a terminated text; it skips the comment lines.
  const std::string text(list);
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** uri = uris; uri && *uri; ++uri) {
    const std::string path = localPathOf(*uri, hostName);
    // Names that are not valid UTF-8 are left out, as the conversion below expects UTF-8.
    if (path.empty() || !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) continue;
    struct stat info {};
    // Folders and missing files are skipped; stat follows links, so a link to a regular file is
    // kept.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back(utf8ToUtf16(path));
  }
  g_strfreev(uris);
  return files;
}

}  // namespace pal
