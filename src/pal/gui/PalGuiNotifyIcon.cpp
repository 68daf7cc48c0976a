/*
 * Keeps an in-process list of notification icons, each identified by its owner window and id, and
 * carries events on them back to the owner. One mutex guards the list, and each entry point first
 * drops icons whose window is gone, then looks up or changes records under that lock. Events work
 * on a copied record, whose version decides how the callback message's parameters are packed.
 */
#include "pal/gui/PalGuiNotifyIcon.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

struct NotifyArea {
  std::mutex lock;
  std::vector<NotifyIconRecord> icons;
};

// Allocated once and never deleted, so it stays usable by threads or static destructors still
// running at exit.
NotifyArea& area() {
  static auto* a = new NotifyArea;
  return *a;
}

// Lock held. Drops the icons of owners that are gone: window handles are never reused, so an
// icon whose owner is no longer a window can never be reached by it again.
void dropOrphans(NotifyArea& a) {
  std::erase_if(a.icons, [](const NotifyIconRecord& r) { return !isWindow(r.window); });
}

// Lock held.
NotifyIconRecord* findIcon(NotifyArea& a, WindowHandle window, uint32_t id) {
  auto it = std::find_if(a.icons.begin(), a.icons.end(),
                         [&](const NotifyIconRecord& r) { return r.window == window && r.id == id; });
  return it == a.icons.end() ? nullptr : &*it;
}

// Copies just the fields whose flag is set, so a modify leaves the others as they were and an add
// leaves them at the record's defaults.
void take(NotifyIconRecord& r, const NotifyIconData& data) {
  if (data.flags & win32::NIF_MESSAGE_) r.callbackMessage = data.callbackMessage;
  if (data.flags & win32::NIF_ICON_) r.icon = data.icon;
  if (data.flags & win32::NIF_TIP_) {
    // Counts characters without the terminator; a text with no terminator within that many is cut
    // there.
    const size_t most = data.size == win32::kNotifyIconDataSizeV1_ ? 63 : 127;
    const auto* end = std::find(data.tip, data.tip + most, u'\0');
    r.tip.assign(data.tip, end);
  }
}

bool refuse() {
  setLastError(win32::ERROR_INVALID_PARAMETER_);
  return false;
}

}  // namespace

bool shellNotifyIcon(uint32_t message, const NotifyIconData& data) {
  if (data.size != win32::kNotifyIconDataSize_ && data.size != win32::kNotifyIconDataSizeV1_) return refuse();
  NotifyArea& a = area();
  std::lock_guard lock(a.lock);
  dropOrphans(a);
  NotifyIconRecord* r = findIcon(a, data.window, data.id);
  switch (message) {
    case win32::NIM_ADD_: {
      if (r || !isWindow(data.window)) return refuse();
      NotifyIconRecord fresh;
      fresh.window = data.window;
      fresh.id = data.id;
      take(fresh, data);
      a.icons.push_back(std::move(fresh));
      return true;
    }
    case win32::NIM_MODIFY_:
      if (!r) return refuse();
      take(*r, data);
      return true;
    case win32::NIM_DELETE_:
      if (!r) return refuse();
      // The pointer from findIcon becomes an index, valid because the lock has kept the vector
      // unchanged since the lookup.
      a.icons.erase(a.icons.begin() + (r - a.icons.data()));
      return true;
    case win32::NIM_SETVERSION_: {
      const bool known = data.version == 0 || data.version == win32::NOTIFYICON_VERSION_ ||
                         data.version == win32::NOTIFYICON_VERSION_4_;
      if (!r || !known || data.size == win32::kNotifyIconDataSizeV1_) return refuse();
      r->version = data.version;
      return true;
    }
    default: return refuse();
  }
}

bool notifyIconRecord(WindowHandle window, uint32_t id, NotifyIconRecord& out) {
  NotifyArea& a = area();
  std::lock_guard lock(a.lock);
  dropOrphans(a);
  const NotifyIconRecord* r = findIcon(a, window, id);
  if (r) out = *r;
  return r != nullptr;
}

std::vector<NotifyIconRecord> notifyIcons() {
  NotifyArea& a = area();
  std::lock_guard lock(a.lock);
  dropOrphans(a);
  return a.icons;
}

// Takes a copy of the record, so the lock is free during the send and the window procedure may
// itself call shellNotifyIcon without deadlock. An icon with callback message 0 is refused.
bool notifyIconEvent(WindowHandle window, uint32_t id, uint32_t event, Point anchor, int64_t* answer) {
  NotifyIconRecord r;
  if (!notifyIconRecord(window, id, r) || !r.callbackMessage) return refuse();
  const bool pointed = event == win32::NIN_SELECT_ || event == win32::NIN_KEYSELECT_ || event == win32::WM_CONTEXTMENU_;
  const bool v4 = r.version == win32::NOTIFYICON_VERSION_4_;
  uint64_t wParam = id;
  // Anchor (10, 20) gives wParam 0x0014000A; otherwise wParam stays the id.
  if (v4 || (pointed && r.version == win32::NOTIFYICON_VERSION_))
    wParam = static_cast<uint64_t>(gui::packPoint(anchor));
  // In version 4 the id moves here: event 0x0205 on icon 5 gives 0x00050205.
  const int64_t lParam = v4 ? static_cast<int64_t>((event & 0xFFFFu) | ((id & 0xFFFFu) << 16)) : event;
  const int64_t result = sendMessage(window, r.callbackMessage, wParam, lParam);
  if (answer) *answer = result;
  return true;
}

}  // namespace pal
