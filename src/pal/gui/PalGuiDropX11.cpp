/*
 * Answers the messages of a drag from another program and turns its drop into a WM_DROPFILES_ for
 * one window. The steps follow each other: enter notes the source and whether it offers a URI
 * list, position picks the window and replies, drop asks for the data, and selection receives it
 * later, posts the drop and ends the drag through finish. The members describe one drag at a time:
 * source_ decides whose messages count, and converting_ covers the wait between asking for the
 * data and its arrival.
 */
#include "pal/gui/PalGuiDropX11.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pal/gui/PalGuiDrop.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/gui/PalGuiX11Properties.h"

namespace pal::gui {

namespace {

constexpr uint32_t kVersion = 5;
// The most of a URI list that is read (in 32-bit units): 16 MB.
constexpr long kMostUnits = 4L << 20;

bool within(WindowHandle top, WindowHandle w) {
  for (; w; w = getParent(w))
    if (w == top) return true;
  return false;
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

}  // namespace

XdndReceiver::XdndReceiver(Display* display, ::Window proxy)
    : d_(display),
      proxy_(proxy),
      aware_(XInternAtom(display, "XdndAware", False)),
      proxyAtom_(XInternAtom(display, "XdndProxy", False)),
      enter_(XInternAtom(display, "XdndEnter", False)),
      position_(XInternAtom(display, "XdndPosition", False)),
      status_(XInternAtom(display, "XdndStatus", False)),
      leave_(XInternAtom(display, "XdndLeave", False)),
      drop_(XInternAtom(display, "XdndDrop", False)),
      finished_(XInternAtom(display, "XdndFinished", False)),
      selection_(XInternAtom(display, "XdndSelection", False)),
      typeList_(XInternAtom(display, "XdndTypeList", False)),
      uriList_(XInternAtom(display, "text/uri-list", False)),
      copy_(XInternAtom(display, "XdndActionCopy", False)),
      property_(XInternAtom(display, "TVQ_XDND_DROP", False)) {
  // The proxy names itself, as the protocol asks of a proxy.
  XChangeProperty(d_, proxy_, proxyAtom_, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&proxy_),
                  1);
}

void XdndReceiver::advertise(::Window target) {
  // Xlib reads format 32 properties as an array of long, which is 64 bits wide on 64-bit Linux, so
  // this must not be a uint32_t.
  const long version = kVersion;
  XChangeProperty(d_, target, aware_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version),
                  1);
  XChangeProperty(d_, target, proxyAtom_, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&proxy_),
                  1);
}

// True means that the message was one of XDND's, even when its handler ignored it as coming from
// another source.
bool XdndReceiver::message(const XClientMessageEvent& m, WindowHandle window) {
  if (m.format != 32) return false;
  if (m.message_type == enter_) {
    enter(m);
  } else if (m.message_type == position_) {
    position(m, window);
  } else if (m.message_type == leave_) {
    // A leave during the conversion is ignored, since finish still needs source_ to address its
    // answer.
    if (static_cast<::Window>(m.data.l[0]) == source_ && !converting_) source_ = 0;
  } else if (m.message_type == drop_) {
    drop(m);
  } else {
    return false;
  }
  return true;
}

void XdndReceiver::enter(const XClientMessageEvent& m) {
  source_ = static_cast<::Window>(m.data.l[0]);
  target_ = m.window;
  accepting_ = 0;
  converting_ = false;
  // The version is in the top byte: 0x05000001 gives 5. The lowest bit of the same word says that
  // the source offers more than three types, which then stand in its XdndTypeList property instead
  // of in the message.
  const uint32_t version = static_cast<uint32_t>(m.data.l[1]) >> 24;
  std::vector<uint32_t> types;
  if (m.data.l[1] & 1)
    types = x11PropertyItems(d_, source_, typeList_, XA_ATOM, 64);
  else
    for (int i = 2; i < 5; ++i) types.push_back(static_cast<uint32_t>(m.data.l[i]));
  offersUris_ = version >= 2 && std::find(types.begin(), types.end(), uriList_) != types.end();
}

void XdndReceiver::position(const XClientMessageEvent& m, WindowHandle window) {
  if (static_cast<::Window>(m.data.l[0]) != source_ || converting_) return;
  target_ = m.window;
  const uint32_t packed = static_cast<uint32_t>(m.data.l[2]);
  // x is in the upper half and y in the lower, both signed: 0x0064FFF6 gives x 100 and y -10.
  at_ = Point{static_cast<int32_t>(static_cast<int16_t>(packed >> 16)), static_cast<int32_t>(static_cast<int16_t>(packed))};
  const WindowHandle under = offersUris_ ? dropTargetAt(at_) : 0;
  // The search goes by the screen point alone, so a window outside the tree that this X window
  // shows is refused.
  accepting_ = under && within(window, under) ? under : 0;
  status(accepting_ != 0);
}

void XdndReceiver::drop(const XClientMessageEvent& m) {
  if (static_cast<::Window>(m.data.l[0]) != source_ || converting_) return;
  target_ = m.window;
  if (!accepting_ || !isWindow(accepting_)) {
    finish(false);
    return;
  }
  converting_ = true;
  // Data of an earlier drop must be gone first, or selection could take it for this answer. The
  // answer comes as an event, so the work goes on there.
  XDeleteProperty(d_, proxy_, property_);
  XConvertSelection(d_, selection_, uriList_, property_, proxy_, static_cast<Time>(m.data.l[2]));
  XFlush(d_);
}

void XdndReceiver::selection(const XSelectionEvent& s) {
  if (!converting_ || s.selection != selection_) return;
  std::vector<std::u16string> files;
  if (s.property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Only a complete list of bytes counts: with data left over (after is not 0) files stays
    // empty, so no path is cut short.
    if (XGetWindowProperty(d_, proxy_, property_, 0, kMostUnits, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8 && after == 0)
      files = localFilesOfUriList(std::string_view(reinterpret_cast<const char*>(data), count), hostName());
    if (data) XFree(data);
  }
  bool taken = false;
  // The accepting window may have been destroyed while the data was on its way, so it is checked
  // again.
  if (!files.empty() && isWindow(accepting_)) {
    Point client = at_;
    screenToClient(accepting_, client);
    taken = postDrop(accepting_, std::move(files), client);
  }
  finish(taken);
}

void XdndReceiver::status(bool accept) {
  // Bit 0 accepts the drop and bit 1 asks for a position message at each move, hence 3 or 2. The
  // rectangle in the next two items stays empty.
  const uint32_t data[5] = {static_cast<uint32_t>(target_), accept ? 3u : 2u, 0, 0,
                            accept ? static_cast<uint32_t>(copy_) : 0u};
  x11SendClientMessage(d_, source_, status_, data);
}

void XdndReceiver::finish(bool accepted) {
  const uint32_t data[5] = {static_cast<uint32_t>(target_), accepted ? 1u : 0u,
                            accepted ? static_cast<uint32_t>(copy_) : 0u, 0, 0};
  x11SendClientMessage(d_, source_, finished_, data);
  source_ = 0;
  accepting_ = 0;
  converting_ = false;
}

}  // namespace pal::gui
