// The product's shortcuts on the logged-on user's desktop and in the start menu, made when the
// service is installed and removed with it. A shortcut here is a desktop entry file (XDG
// "Desktop Entry"); its paths are kept in "shortcuts.txt" in the program folder, one per line.
#include <optional>
#include <string>

#include "pal/files/PalFiles.h"
#include "processes/service/CService.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTShellFolders.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/processes/ZTWindowsSecurity.h"

namespace {

constexpr int32_t kCsidlDesktopDirectory = 0x10;
constexpr int32_t kCsidlPrograms = 0x02;
constexpr const char16_t* kShortcutArguments =
    u"\"Start=start_session&Action=Join&Trigger=Shortcut&ServiceAllowed=YES&StartAsService=YES\"";
constexpr const char16_t* kShortcutsFile = u"shortcuts.txt";
constexpr const char16_t* kShortcutName = u"Tessaly Ondrel";

ZTString resourceText(uint32_t id, const char16_t* fallback) {
  ZTString text;
  if (text.fromRes(id, fallback).isError() || text.empty()) text = fallback;
  return text;
}

// One argument of a desktop entry's Exec line: quoted, with the characters that quoting keeps
// special escaped, then the value's own escapes (backslash) and field codes (%) doubled.
std::u16string desktopExecArgument(const std::u16string& text) {
  std::u16string quoted = u"\"";
  for (const char16_t c : text) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u"\\\\";
    if (c == u'%') quoted += u'%';
    if (c == u'\n' || c == u'\r') continue;
    quoted += c;
  }
  quoted += u'"';
  return quoted;
}

// The shortcut's file in the folder of `csidl` (made when missing), below `group` when given.
bool shortcutPath(int32_t csidl, const ZTString& group, const ZTString& name, ZTString& path) {
  char16_t folder[261] = {};
  ZTShellFolders shell;
  if (!shell.getFolderPath(csidl | ZTShellFolders::kCreateFlag, folder, 261)) return false;
  path = folder;
  if (!path.empty() && path.endsWith(u"\\") != ZTStatus::eYes) path.append(u"\\");
  if (!group.empty()) {
    path.append(group);
    if (ZTDirectory::createPath(path).isError()) return false;
    path.append(u"\\");
  }
  path.append(name);
  path.append(u".desktop");
  return true;
}

bool writeTextFile(const ZTString& path, const ZTString& text) {
  ZTFile file;
  if (file.open(path, ZTFileAccess::eWrite, ZTFileDisposition::eCreateAlways, 0, ZTFileShare::eRead).isError())
    return false;
  return !file.writeText(text, false).isError();
}

bool writeShortcut(const ZTString& path, const ZTString& name, const ZTString& target) {
  std::string posix;
  if (!pal::mapPath(target.c_str(), posix)) return false;
  ZTString entry;
  entry.format(u"[Desktop Entry]\nType=Application\nName=%s\nExec=%s %s\nTerminal=false\n", name.c_str(),
               desktopExecArgument(std::u16string(ZTString(posix.c_str()).c_str())).c_str(), kShortcutArguments);
  return writeTextFile(path, entry);
}

}  // namespace

void CService::createShortcuts() {
  const ZTString shortcutsList = programFolderPath() + kShortcutsFile;
  ZTString target;
  ZTProcess::getExecutablePath(target);
  const ZTString name = resourceText(36599, kShortcutName);
  // As root the shortcuts go to the logged-on user's folders.
  std::optional<ZTImpersonator> impersonator;
  if (ZTProcess::isLocalSystem().getCode() == ZTStatus::eYes) {
    impersonator.emplace(0);
    const ZTResult impersonated = impersonator->start();
    if (impersonated.isError()) ztLogResultAt(ZTLogLevel::eWarning, impersonated, ZT_HERE);
  }
  ZTString desktop, startMenu;
  if (!shortcutPath(kCsidlDesktopDirectory, ZTString(), name, desktop) || !writeShortcut(desktop, name, target))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Could not place Tarrow desktop icon",
          u"CService::createShortcuts()");
  if (!shortcutPath(kCsidlPrograms, resourceText(229, kShortcutName), name, startMenu) ||
      !writeShortcut(startMenu, name, target))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Could not place Tarrow desktop icon",
          u"CService::createShortcuts()");
  if (impersonator && impersonator->isImpersonating()) impersonator->stop();
  ZTString list;
  list.format(u"%s\r\n%s\r\n", desktop.c_str(), startMenu.c_str());
  if (!writeTextFile(shortcutsList, list))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - could not write %s", u"CService::createShortcuts()",
          kShortcutsFile);
}

void CService::removeShortcuts() {
  const ZTString shortcutsList = programFolderPath() + kShortcutsFile;
  ZTFile file;
  ZTString desktop, startMenu;
  if (file.open(shortcutsList, ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0, ZTFileShare::eRead)
          .isError() ||
      file.readLine(desktop).isError() || file.readLine(startMenu).isError())
    return;
  file.close();
  desktop.trimRight(u"\r\n");
  startMenu.trimRight(u"\r\n");
  if (desktop.empty() || startMenu.empty()) return;
  ZTFile::remove(desktop);
  ZTFile::remove(startMenu);
  const int32_t lastSeparator = startMenu.reverseFind(u"\\");
  // The group folder goes only when nothing else is in it.
  if (lastSeparator > 4) ZTDirectory::remove(startMenu.left(lastSeparator));
}
