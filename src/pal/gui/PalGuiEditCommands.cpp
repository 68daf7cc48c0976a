/*
 * Carries out the selection, undo and clipboard messages of edit boxes. The text itself stays in
 * the window: a command reads it whole, works out the range, builds the new text and hands it to
 * editReplace, which stores it, remembers the old one and tells the parent. Selection and undo
 * text are kept per window in one map, from the first change or selection until WM_NCDESTROY_.
 * That map and the clipboard have a lock each, and neither is held while other windows are called.
 */
#include "pal/gui/PalGuiEditCommands.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiRichEdit.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {

namespace {

// An absent text means an empty clipboard; a text of length 0 still counts as present.
struct EditClipboard {
  std::mutex lock;
  std::optional<std::u16string> text;
};

EditClipboard& editClipboard() {
  static EditClipboard board;
  return board;
}

// Positions are stored as they were given and may lie outside the text or be reversed; editRange
// puts them right when they are read. undo holds the whole text before the last change.
struct EditSelection {
  int32_t start = -1;  // -1: the caret at the end, nothing selected
  int32_t end = -1;
  std::optional<std::u16string> undo;
};

// Edit boxes are used on the thread that made them; the lock guards against others asking.
std::mutex& editStateLock() {
  static std::mutex lock;
  return lock;
}
// The caller must hold editStateLock for as long as it uses the map or an entry of it.
std::map<WindowHandle, EditSelection>& editStates() {
  static std::map<WindowHandle, EditSelection> states;
  return states;
}

std::u16string editTextOf(WindowHandle window) {
  std::u16string text(256, u'\0');
  for (;;) {
    const int32_t copied = getWindowText(window, text.data(), static_cast<int32_t>(text.size()));
    // A result that fills the buffer up to the terminator may be cut short, so it is read again at
    // twice the size. With 300 characters the first pass gives 255 of 256, and the second gives
    // 300 of 512 and ends the loop.
    if (copied < static_cast<int32_t>(text.size()) - 1) {
      text.resize(static_cast<size_t>(std::max(0, copied)));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

int32_t editLength(WindowHandle window) { return static_cast<int32_t>(editTextOf(window).size()); }

// The selection, clamped to the text; start == end when there is none.
std::pair<int32_t, int32_t> editRange(WindowHandle window, int32_t length) {
  std::lock_guard guard(editStateLock());
  const auto it = editStates().find(window);
  if (it == editStates().end() || it->second.start < 0) return {length, length};
  // With a text of length 5, a stored 7 and 2 become 5 and 2 and are returned as {2, 5}.
  const int32_t a = std::clamp(it->second.start, 0, length), b = std::clamp(it->second.end, 0, length);
  return {std::min(a, b), std::max(a, b)};
}

void editSetRange(WindowHandle window, int32_t start, int32_t end) {
  std::lock_guard guard(editStateLock());
  EditSelection& s = editStates()[window];
  s.start = start;
  s.end = end;
}

void editReplace(WindowHandle window, const std::u16string& text, int32_t caret) {
  const std::u16string before = editTextOf(window);
  // The state is written after this call, because a WM_SETTEXT_ reaching editCommand resets the
  // selection and would lose the caret. The lock is not held here either: std::mutex is not
  // recursive, and editCommand takes it too.
  setWindowText(window, text.c_str());
  {
    std::lock_guard guard(editStateLock());
    EditSelection& s = editStates()[window];
    s.undo = before;
    s.start = caret;
    s.end = caret;
  }
  invalidateRect(window, nullptr, true);
  // Sent after the lock is released, since the parent may answer by sending this box further
  // commands. The notification goes in the high word and the control's id in the low 16 bits.
  if (gui::editChangeNotified(window)) {
    const WindowHandle parent = getParent(window);
    const uint64_t id = static_cast<uint64_t>(getWindowLongPtr(window, win32::GWLP_ID_)) & 0xFFFF;
    if (parent)
      sendMessage(parent, win32::WM_COMMAND_, (uint64_t{win32::EN_CHANGE_} << 16) | id, static_cast<int64_t>(window));
  }
}

bool editUndo(WindowHandle window) {
  std::optional<std::u16string> undo;
  {
    std::lock_guard guard(editStateLock());
    auto it = editStates().find(window);
    if (it == editStates().end() || !it->second.undo) return false;
    // Copied so that the lock can be released before editReplace takes it. editReplace then
    // records the present text as the new undo, so a second WM_UNDO_ brings the change back.
    undo = it->second.undo;
  }
  editReplace(window, *undo, static_cast<int32_t>(undo->size()));
  return true;
}

int64_t editCutCopyPasteClear(WindowHandle window, uint32_t message) {
  const uint32_t style = static_cast<uint32_t>(getWindowLongPtr(window, win32::GWL_STYLE_));
  const std::u16string text = editTextOf(window);
  const auto [start, end] = editRange(window, static_cast<int32_t>(text.size()));
  const bool copies = message == win32::WM_CUT_ || message == win32::WM_COPY_;
  const bool removes = message == win32::WM_CUT_ || message == win32::WM_CLEAR_ || message == win32::WM_PASTE_;
  // This ends a password box's cut as well, so nothing is removed that was not copied.
  if (copies && (style & win32::ES_PASSWORD_)) return 0;
  if (copies && start < end)
    setClipboardText(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  // A read-only box's cut is a copy.
  if (!removes || (style & win32::ES_READONLY_)) return 0;
  std::u16string inserted;
  if (message == win32::WM_PASTE_ && !getClipboardText(inserted)) return 0;
  // Cut and clear need a selection, while a paste without one inserts at the caret.
  if (message != win32::WM_PASTE_ && start == end) return 0;
  // Replacing 2 to 4 of "abcdef" with "XYZ" gives "abXYZef" and the caret at 5. For cut and clear
  // inserted is empty, so the same line only removes.
  const std::u16string changed =
      text.substr(0, static_cast<size_t>(start)) + inserted + text.substr(static_cast<size_t>(end));
  editReplace(window, changed, start + static_cast<int32_t>(inserted.size()));
  return 0;
}

}  // namespace

bool setClipboardText(const std::u16string& text) {
  std::lock_guard guard(editClipboard().lock);
  editClipboard().text = text;
  return true;
}

bool getClipboardText(std::u16string& out) {
  std::lock_guard guard(editClipboard().lock);
  if (!editClipboard().text) return false;
  out = *editClipboard().text;
  return true;
}

bool emptyClipboard() {
  std::lock_guard guard(editClipboard().lock);
  editClipboard().text.reset();
  return true;
}

bool isClipboardFormatAvailable(uint32_t format) {
  std::lock_guard guard(editClipboard().lock);
  return format == win32::CF_UNICODETEXT_ && editClipboard().text.has_value();
}

namespace gui {

// Returns true when the message is dealt with and result is set; false leaves it to the caller,
// even where the state here was updated.
bool editCommand(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) {
  switch (message) {
    case win32::EM_GETSEL_: {
      const auto [start, end] = editRange(window, editLength(window));
      if (wParam) *reinterpret_cast<uint32_t*>(wParam) = static_cast<uint32_t>(start);
      if (lParam) *reinterpret_cast<uint32_t*>(lParam) = static_cast<uint32_t>(end);
      // Start 2 and end 5 answer 0x00050002. Positions above 65535 lose their upper bits here, but
      // come whole through the pointers.
      result = (static_cast<int64_t>(end & 0xFFFF) << 16) | (start & 0xFFFF);
      return true;
    }
    case win32::EM_SETSEL_: {
      const int32_t length = editLength(window);
      // Narrowing to 32 bits makes -1 of both 0xFFFFFFFF and a 64-bit -1. Start 0 with end -1
      // selects the whole text.
      const auto start = static_cast<int32_t>(static_cast<int64_t>(wParam));
      const auto end = static_cast<int32_t>(lParam);
      if (start < 0)
        editSetRange(window, -1, -1);
      else
        editSetRange(window, start, end < 0 ? length : end);
      result = 0;
      return true;
    }
    case win32::EM_CANUNDO_: {
      std::lock_guard guard(editStateLock());
      const auto it = editStates().find(window);
      result = it != editStates().end() && it->second.undo ? 1 : 0;
      return true;
    }
    case win32::WM_UNDO_: result = editUndo(window) ? 1 : 0; return true;
    case win32::EM_REPLACESEL_: {
      // Also in a read-only box: the program writes there, the user does not.
      const std::u16string text = editTextOf(window);
      const auto [start, end] = editRange(window, static_cast<int32_t>(text.size()));
      // A null text counts as empty, so it just deletes the selection.
      const std::u16string inserted = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
      editReplace(window, text.substr(0, static_cast<size_t>(start)) + inserted + text.substr(static_cast<size_t>(end)),
                  start + static_cast<int32_t>(inserted.size()));
      result = 0;
      return true;
    }
    case win32::WM_CUT_:
    case win32::WM_COPY_:
    case win32::WM_PASTE_:
    case win32::WM_CLEAR_: result = editCutCopyPasteClear(window, message); return true;
    case win32::WM_SETTEXT_: {
      std::lock_guard guard(editStateLock());
      const auto it = editStates().find(window);
      if (it != editStates().end()) it->second.start = it->second.end = -1;
      return false;
    }
    case win32::WM_NCDESTROY_: {
      std::lock_guard guard(editStateLock());
      editStates().erase(window);
      return false;
    }
    default: return false;
  }
}

}  // namespace gui
}  // namespace pal
