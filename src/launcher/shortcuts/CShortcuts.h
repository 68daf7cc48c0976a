// CShortcuts: the product's shortcuts, as desktop entries (.desktop files): on the user's desktop
// (kind 0), in the application menu's program group (kind 1), and the log-on start entry of the
// autostart folder. Created by the service, updated when a new build becomes the active one.
// Internet shortcuts are link entries to https addresses only.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class CShortcuts {
 public:
  enum Kind : int32_t { eDesktop = 0, eStartMenu = 1 };
  enum Operation : int32_t { eCreate = 0, eUpdate = 1, eRemove = 2, eRemoveOld = 3 };

  // What a link file says.
  struct Link {
    ZTString target;  // a program (Windows path) or, for an internet shortcut, an https address
    ZTString path;    // the link file
    ZTString description;
    ZTString arguments;  // a command line of the target's arguments
    ZTString iconPath;
    int32_t iconIndex = 0;
    bool internet = false;
  };

  static ZTResult getFolderPath(int32_t kind, ZTString& path);
  static ZTResult linkPaths(int32_t kind, const ZTString& name, ZTString& linkPath, ZTString& description,
                            bool createFolder);
  static ZTResult shortcutExists(int32_t kind, const ZTString& name);
  static ZTResult removeOldShortcut(int32_t kind);
  static ZTResult renameOldShortcut(int32_t kind);
  static ZTResult createDesktopShortcut(const ZTString& target, const ZTString& arguments, ZTString& linkPath);
  static ZTResult createStartMenuShortcut(const ZTString& target, const ZTString& arguments, ZTString& linkPath);
  static ZTResult shortcut(int32_t kind, int32_t operation, const ZTString& target, const ZTString& arguments,
                           ZTString& linkPath);
  static ZTResult activateShortcuts(const ZTString& target, const ZTString& arguments);

  // The log-on start entry (autostart folder); removing a missing one succeeds.
  static ZTResult writeAutostart(const ZTString& target, const ZTString& arguments);
  static ZTResult removeAutostart();

  // The link writers, run on the "CreateLink" thread.
  static ZTResult createFile(const Link& link);
  static ZTResult createInet(const Link& link);
  // Opens an https address in the session user's browser; any other scheme gives 2021.
  static ZTResult openAddress(const ZTString& url);

  static ZTString currentName();
  static ZTString formerName();
  static ZTString defaultArguments();
};
