// pal::desktop::Clipboard: the text of the X display's CLIPBOARD selection, the one that copy and
// paste use. PRIMARY (the last mouse selection) is left alone: it changes with every selection the
// user makes, which would hand half-made selections to the other side.
//
// One connection and one hidden window per object, served by a thread of its own: it answers
// other clients' requests for the text this object owns (UTF8_STRING, STRING, TARGETS; INCR is
// read but never offered), and hears XFixes owner-change notices, which it hands to the sink on
// that thread. The sink must not call back into the object (the thread would wait for itself).
//
// getText, setText, clear and owner may be called from any thread; each waits for the clipboard
// thread to do the work. A text this object set is recognised by the owner: while the selection
// is ours, owner() answers eOwn and the notice says ownWrite.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pal::desktop {

class Clipboard {
 public:
  enum class Owner { eNone, eOwn, eOther };
  // ownWrite: the new owner is this object's window.
  using ChangeSink = std::function<void(bool ownWrite)>;

  virtual ~Clipboard() = default;
  // The selection's text; empty when nobody owns it or the owner offers no text. False when the
  // owner did not answer within two seconds (the text is then empty too).
  virtual bool getText(std::u16string& text) = 0;
  // Takes the selection with `text`; false when the server refused the ownership.
  virtual bool setText(const std::u16string& text) = 0;
  // Leaves the selection without an owner (an empty clipboard).
  virtual bool clear() = 0;
  virtual Owner owner() = 0;

  // Null when the display cannot be opened or lacks XFixes; `display` null means $DISPLAY.
  static std::unique_ptr<Clipboard> openX11(const char* display, ChangeSink sink);
};

}  // namespace pal::desktop
