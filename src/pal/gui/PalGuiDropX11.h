// The receiving side of XDND (version 5) for the window system's X windows: other programs drop
// files on them as text/uri-list. Every X window names the input connection's proxy window as
// its XdndProxy, so the drag's messages reach the connection that reads events. The files go to
// the window under the point that accepts files, as a drop (PalGuiDrop.h).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal::gui {

class XdndReceiver {
 public:
  // `proxy`: a window of the connection `display` that reads the events.
  XdndReceiver(Display* display, ::Window proxy);
  // The X window takes drops (through the proxy).
  void advertise(::Window target);
  // A client message to a watched X window that shows `window`; false when it is none of XDND's.
  bool message(const XClientMessageEvent& m, WindowHandle window);
  // The dropped data arrived on the proxy (or did not).
  void selection(const XSelectionEvent& s);

 private:
  void status(bool accept);
  void finish(bool accepted);
  void enter(const XClientMessageEvent& m);
  void position(const XClientMessageEvent& m, WindowHandle window);
  void drop(const XClientMessageEvent& m);

  Display* d_;
  ::Window proxy_;
  Atom aware_, proxyAtom_, enter_, position_, status_, leave_, drop_, finished_, selection_, typeList_, uriList_,
      copy_, property_;
  // The drag under way.
  ::Window source_ = 0;
  ::Window target_ = 0;
  bool offersUris_ = false;
  WindowHandle accepting_ = 0;
  Point at_{};
  bool converting_ = false;
};

}  // namespace pal::gui
