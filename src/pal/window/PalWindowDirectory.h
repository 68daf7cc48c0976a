// Windows that other processes find by class name and post to (what FindWindow followed by
// PostMessage does across processes). A window of this layer is an address inside its own process;
// publishing one opens a door for it: a Unix seqpacket socket in the abstract namespace whose name
// is made of the system root, the owner's effective uid and the class name. Nothing is left on
// disk, and a door ends with its process.
//
// Who reaches whom: a post looks only for the doors of its own effective uid and checks that the
// door it reached is held by that uid (SO_PEERCRED), so a door another user opened under the same
// name is refused (ERROR_ACCESS_DENIED_). A door takes packets only from root and its own uid.
//
// Threads: each door has a thread of its own that queues what it receives on the window, as
// postWindowMessage does; a post answers true once the door has queued the message. Any thread may
// publish, unpublish and post.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"

namespace pal {

// Opens the window's door. False with ERROR_INVALID_PARAMETER_ for no window or an empty name,
// ERROR_CLASS_ALREADY_EXISTS_ when a running process (this one included) holds the name already.
bool publishWindow(WindowHandle window, const char16_t* className);
// Closes the window's door (waiting for its thread); nothing when it has none.
void unpublishWindow(WindowHandle window);

// Queues the message on the window of class `className` that a process of the caller's user
// published. False with ERROR_FILE_NOT_FOUND_ when no such door is open or the door's window is
// gone, ERROR_ACCESS_DENIED_ when another user holds the name.
bool postToPublishedWindow(const char16_t* className, uint32_t message, uint64_t wParam, int64_t lParam);

}  // namespace pal
