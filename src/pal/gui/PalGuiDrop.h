// Files dropped on a window: a drop carries the paths and the point, and travels as the wParam
// of WM_DROPFILES_ to the window under the point that accepts files (WS_EX_ACCEPTFILES_, or its
// nearest ancestor that does). The drop lives until dragFinish; defWindowProc finishes it, so a
// window that does not read it leaks nothing.
//
// On X11 drops come from other programs by XDND as text/uri-list (PalGuiInputX11.cpp); only
// local files are taken (file:// addresses of this host, percent-decoded, regular files, no
// folders), each path whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

// Sets or clears WS_EX_ACCEPTFILES_.
bool dragAcceptFiles(WindowHandle window, bool accept);
// The window that takes a drop at the screen point: the deepest window there, or its nearest
// ancestor, with WS_EX_ACCEPTFILES_; 0 for none.
WindowHandle dropTargetAt(Point screen);

// A new drop of those paths at the client point of `window`, posted as WM_DROPFILES_ to it;
// false (and no drop) when it cannot be posted.
bool postDrop(WindowHandle window, std::vector<std::u16string> paths, Point client);
// The paths of a drop; false for no such drop.
bool dragQueryFiles(uint64_t drop, std::vector<std::u16string>& out);
// Where the drop happened, in the client coordinates of the window it went to.
bool dragQueryPoint(uint64_t drop, Point& out);
// Frees the drop; a second call, or one for no drop, does nothing.
void dragFinish(uint64_t drop);

// The local files a text/uri-list names, in order: file:// addresses without a host, with
// "localhost" or with `hostName`, percent-decoded and valid UTF-8, that lead to a regular file.
// Anything else (other schemes and hosts, folders, what does not exist) is left out.
std::vector<std::u16string> localFilesOfUriList(std::string_view list, std::string_view hostName);

}  // namespace pal
