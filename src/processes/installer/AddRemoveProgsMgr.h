// AddRemoveProgsMgr: the entry by which the system lists the product among installed programs.
// Its Linux form is two parts written together: the product's uninstall record, a key under
// "Software/Microsoft/Windows/CurrentVersion/Uninstall/<application name>" with the standard
// values of the program list, and a desktop entry (freedesktop.org Desktop Entry 1.4) for the
// customer program in the applications folder (machine: <root>/usr/share/applications, per user:
// <XDG data>/applications), named desktopFileName(). The desktop entry is written only when the
// record names a launch command; removing the entry removes both parts.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

struct AppEntryInfo {
  enum : uint32_t {
    eDisplayVersion = 0x1,
    eVersion = 0x2,
    eMajorVersion = 0x4,
    eMinorVersion = 0x8,
    eInstallDate = 0x10,
    eInstallLocation = 0x20,
    eInstallSource = 0x40,
    ePublisher = 0x80,
    eAboutAddress = 0x100,
    eHelpAddress = 0x200,
    eUpdateAddress = 0x400,
    eNoModify = 0x800,
    eNoRepair = 0x1000,
    eDisplayIcon = 0x4000,
  };

  uint32_t presence = 0;
  ZTString displayName;
  ZTString displayVersion;
  uint32_t version = 0;
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  ZTString installDate;
  ZTString installLocation;
  ZTString installSource;
  ZTString publisher;
  ZTString aboutAddress;
  ZTString helpAddress;
  ZTString updateAddress;
  bool noModify = false;
  bool noRepair = false;
  ZTString uninstallString;
  ZTString displayIcon;
  // Linux: the executable (Windows path) and the arguments the desktop entry starts; none: no
  // desktop entry.
  ZTString launchProgram;
  ZTString launchArguments;
};

class AddRemoveProgsMgr {
 public:
  static constexpr const char16_t* kUninstallKey = u"Software/Microsoft/Windows/CurrentVersion/Uninstall";

  // 2005 "DisplayName can't be empty" / "UninstallString can't be empty" without writing anything;
  // else the values in order, stopping at the first failure (returned with its location).
  static ZTResult createAppEntry(bool perUser, const ZTString& appName, const AppEntryInfo& info);
  static ZTResult appEntryExists(bool perUser, const ZTString& appName);
  // 2000 when the record was deleted (the desktop entry goes with it), else 2001.
  static ZTResult removeAppEntry(bool perUser, const ZTString& appName);

  // "orvane-" and the application name in lower case with blanks as "-", then ".desktop".
  static ZTString desktopFileName(const ZTString& appName);
  // The desktop entry's path (Windows form) in the applications folder; false without one.
  static bool desktopFilePath(bool perUser, const ZTString& appName, ZTString& path);
  // The desktop entry's text for the record.
  static ZTString desktopEntryText(const AppEntryInfo& info, const std::string& posixProgram);
};
