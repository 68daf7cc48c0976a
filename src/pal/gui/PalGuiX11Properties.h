// Reading window properties and sending events on X11 through XCB, so that a window that is
// gone (another program's, which may end at any time) answers nothing instead of raising an
// error for the process's one Xlib error handler, whose default ends the process.
#pragma once

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pal::gui {

// The 32-bit items of a window's property of that type (at most `most`).
inline std::vector<uint32_t> x11PropertyItems(Display* display, ::Window window, Atom property, Atom type,
                                              uint32_t most) {
  xcb_connection_t* c = XGetXCBConnection(display);
  XFlush(display);
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(c, 0, static_cast<xcb_window_t>(window), static_cast<xcb_atom_t>(property),
                       static_cast<xcb_atom_t>(type), 0, most);
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  std::vector<uint32_t> items;
  if (reply && reply->format == 32 && reply->type == type) {
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    items.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  std::free(error);
  return items;
}

// Sends a 32-bit client message to the window; false when it is gone.
inline bool x11SendClientMessage(Display* display, ::Window to, Atom type, const uint32_t (&data)[5]) {
  xcb_connection_t* c = XGetXCBConnection(display);
  XFlush(display);
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(to);
  event.type = static_cast<xcb_atom_t>(type);
  for (int i = 0; i < 5; ++i) event.data.data32[i] = data[i];
  const xcb_void_cookie_t cookie =
      xcb_send_event_checked(c, 0, static_cast<xcb_window_t>(to), XCB_EVENT_MASK_NO_EVENT,
                             reinterpret_cast<const char*>(&event));
  xcb_generic_error_t* error = xcb_request_check(c, cookie);
  const bool sent = error == nullptr;
  std::free(error);
  return sent;
}

}  // namespace pal::gui
