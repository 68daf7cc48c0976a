// ZTBrowser: opens a web page in the user's browser, also from the LocalSystem service.
//
// The page is opened by a program given the address as exactly one argument: the browser the
// registry names for "http" when the service runs, else the desktop's opener (xdg-open). From the
// service it runs as the session's logged-on user. No shell ever sees the address, and an address
// that begins with "-" is refused so that no program takes it for an option.
#pragma once

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTBrowser {
 public:
  // The registered browser's program, for LocalSystem only; empty otherwise or when none is
  // registered.
  static ZTString getDefaultBrowserPath();
  // Opens the address and answers whether that worked. The opener's end is awaited (it hands the
  // page on and returns); the service's browser start is not.
  static bool navigateTo(const ZTString& url);
  // Cleans the address (no control characters or blanks, an "http://" in front when it has none of
  // the known prefixes), brings a window whose title holds `windowTitle` forward when there is one,
  // else opens the page on a thread of its own, awaited for at most 15 s with `wait`.
  static ZTResult showPage(const ZTString& url, const ZTString& windowTitle, pal::WindowHandle excludedWindow,
                           bool wait);
  static ZTResult showPage(const ZTString& url) { return showPage(url, u"", 0, false); }

  // The opener program instead of xdg-open (a Windows path or a name in $PATH); null restores it.
  static void setOpenerForTesting(const char16_t* program);
};
