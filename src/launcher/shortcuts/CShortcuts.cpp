/*
 * Creates, updates, renames and removes desktop-entry files for the desktop, the start menu and
 * autostart. shortcut() is the centre for the first two: it works out the path, does the removals
 * itself, and for create and update fills a Link. runLinkWriter hands a Link to a short-lived
 * thread, which writes the file through createFile or createInet. Names and the file pattern come
 * from text resources with built-in fallbacks, and finding or removing a file relies on computing
 * the same path that writing it used.
 */
#include "launcher/shortcuts/CShortcuts.h"

#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTBrowser.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTShellFolders.h"
#include "runtime/threads/ZTThread.h"

namespace {

constexpr int32_t kDesktopFolder = 0x10;   // CSIDL_DESKTOPDIRECTORY
constexpr int32_t kProgramsFolder = 0x02;  // CSIDL_PROGRAMS
constexpr int32_t kStartupFolder = 0x07;   // CSIDL_STARTUP

// The exists calls answer with a status code, so success alone does not mean yes. An error counts
// as no.
bool shortcutYes(const ZTResult& r) { return r.getCode() == ZTStatus::eYes; }
std::string linkUtf8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }

// An empty resource is replaced as well as a missing one, since an empty name or pattern would
// give a useless path.
ZTString resourceText(uint32_t id, const char16_t* fallback) {
  ZTString text;
  if (text.fromRes(id, fallback).isError() || text.empty()) text = fallback;
  return text;
}

const char16_t* operationText(int32_t operation) {
  switch (operation) {
    case CShortcuts::eCreate: return u"Creating";
    case CShortcuts::eUpdate: return u"Updating";
    case CShortcuts::eRemove: return u"Removing";
    case CShortcuts::eRemoveOld: return u"Removing old";
    default: return u"<unknown>";
  }
}

const char16_t* folderText(int32_t kind) {
  return kind == CShortcuts::eDesktop ? u"TVQ Desktop" : kind == CShortcuts::eStartMenu ? u"TVQ Start Menu" : u"<unknown>";
}

// A desktop-entry string value: line breaks and backslashes escaped.
std::string entryValue(const std::string& text) {
  // Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character are
  // never equal to these ASCII ones. Carriage returns and tabs become spaces, so a value stays on
  // one line.
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r' || c == '\t') out += ' ';
    else out += c;
  }
  return out;
}

// One argument of an Exec line: quoted, with the characters the format reserves escaped; "%"
// doubled so that no field code is read into it.
std::string execArgument(const std::string& argument) {
  // The argument 50% comes out as "50%%" and $5 as "\$5", both with their quotes. This is the
  // quoting of the Exec line only; createFile puts the escaping of entry values on top.
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// The target has to map to a path on this system, else there is no line. The arguments are split
// and each is quoted anew, so the caller's own quoting does not end up in the file.
ZTResult execLine(const ZTString& target, const ZTString& arguments, std::string& line) {
  std::string program;
  if (!pal::mapPath(std::u16string(target.c_str()), program))
    return ztErrorAt(ZTError::eNotFound, u"the shortcut's target has no path here", ZT_HERE);
  line = execArgument(program);
  for (const std::u16string& a : pal::splitCommandLine(arguments.c_str())) line += " " + execArgument(pal::utf16ToUtf8(a));
  return ZTError::eNoError;
}

ZTResult writeEntry(const ZTString& path, const std::string& text) {
  // eCreateAlways replaces an existing entry, which is how an update rewrites a shortcut in place.
  ZTFile file;
  ZTResult r = file.open(path, ZTFileAccess::eWrite, ZTFileDisposition::eCreateAlways, 0, ZTFileShare::eRead);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uint32_t written = 0;
  r = file.write(text.data(), static_cast<uint32_t>(text.size()), &written);
  file.close();
  // A short write counts as a failure too, so a cut-off entry is not reported as written.
  if (r.isError() || written != text.size()) return ztErrorAt(ZTError::eIOError, ZT_HERE);
  // Desktops run a launcher on the desktop only when it is executable.
  bool changed = false;
  // 0100 is octal: the owner's execute bit, added to the permissions the file already has.
  if (!pal::addPermissions(std::u16string(path.c_str()), 0100, changed)) return ztErrorAt(ZTError::eIOError, ZT_HERE);
  return ZTError::eNoError;
}

bool isHttpsAddress(const ZTString& url) { return url.compareNoCase(u"https://", 8).getCode() == ZTStatus::eEqualTo && url.length() > 8; }

// Writes one link on a thread of its own. It keeps a copy of the Link, and the destructor joins so
// that run() cannot touch members that are gone.
class CreateLinkThread : public ZTThread {
 public:
  explicit CreateLinkThread(const CShortcuts::Link& link)
      : ZTThread(u"CreateLink", ZTComMode::eApartmentThreaded), link_(link) {}
  ~CreateLinkThread() override { join(-1, false, false); }
  ZTResult run() override {
    result_ = link_.internet ? CShortcuts::createInet(link_) : CShortcuts::createFile(link_);
    return result_;
  }
  const ZTResult& result() const { return result_; }

 private:
  CShortcuts::Link link_;
  ZTResult result_;
};

// Blocks until the entry is written. An error can come from the start, from the join or from the
// writing itself; result() is read only after the join, when run() no longer changes it.
ZTResult runLinkWriter(const CShortcuts::Link& link) {
  CreateLinkThread writer(link);
  ZTResult r = writer.start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = writer.join(-1, true, false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return writer.result();
}

}  // namespace

ZTString CShortcuts::currentName() { return resourceText(36599, u"Tessaly Ondrel Customer"); }
ZTString CShortcuts::formerName() { return resourceText(36601, u"Tessaly Customer"); }

// Gives "/Action MeetNow" "/Trigger Shortcut" with the quotes and a trailing space. The quotes
// keep each name and its value together as one argument.
ZTString CShortcuts::defaultArguments() {
  return ZTString::formatFromString(u"\"/%s %s\" \"/%s %s\" ", u"Action", u"MeetNow", u"Trigger", u"Shortcut");
}

// Kinds other than the desktop and the start menu are refused before the system is asked. The size
// passed with the buffer has to match its 261 elements.
ZTResult CShortcuts::getFolderPath(int32_t kind, ZTString& path) {
  if (kind != eDesktop && kind != eStartMenu) return ztErrorAt(ZTError::eNotImplemented, ZT_HERE);
  char16_t buffer[261] = {};
  ZTShellFolders folders;
  if (!folders.getFolderPath((kind == eDesktop ? kDesktopFolder : kProgramsFolder) | ZTShellFolders::kCreateFlag, buffer,
                             261))
    return ztErrorAt(ZTError::eNotFound,
                     ZTString::formatFromString(u"%s - could not get %s path", u"CShortcuts::getFolderPath()",
                                                kind == eDesktop ? u"desktop" : u"start menu")
                         .c_str(),
                     ZT_HERE);
  path = buffer;
  return ZTError::eNoError;
}

// On the desktop the file lies directly in the folder; in the start menu it lies in a sub-folder
// named by a text resource. That sub-folder is made only when createFolder is set, so looking for
// a shortcut or removing one does not leave an empty folder behind.
ZTResult CShortcuts::linkPaths(int32_t kind, const ZTString& name, ZTString& linkPath, ZTString& description,
                               bool createFolder) {
  ZTString folder;
  ZTResult r = getFolderPath(kind, folder);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (kind == eStartMenu) {
    folder += u"\\";
    folder += resourceText(229, u"Tessaly Ondrel");
    if (createFolder && !shortcutYes(ZTDirectory::exists(folder))) {
      r = ZTDirectory::createPath(folder);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
  }
  // The resource text is used as a format with the name as its argument. It has to contain a %s,
  // or the current and the former name would lead to the same file.
  linkPath = folder + u"\\" + ZTString::formatFromString(resourceText(225, u"%s.desktop").c_str(), name.c_str());
  description = resourceText(226, u"Get remote support from an expert");
  return ZTError::eNoError;
}

// Answers eYes or eNo, or an error when the path cannot be worked out, so callers must test for
// eYes and not for the lack of an error.
ZTResult CShortcuts::shortcutExists(int32_t kind, const ZTString& name) {
  ZTString link;
  ZTString description;
  const ZTResult r = linkPaths(kind, name, link, description, false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return shortcutYes(ZTFile::exists(link)) ? ZTStatus::eYes : ZTStatus::eNo;
}

// The empty target and arguments are not used, because eRemoveOld returns before a link is built.
ZTResult CShortcuts::removeOldShortcut(int32_t kind) {
  ZTString unused;
  return shortcut(kind, eRemoveOld, u"", u"", unused);
}

// Moves the file without touching its content, so the entry keeps its old Name line until an
// update rewrites it. activateShortcuts does that in its second pass.
ZTResult CShortcuts::renameOldShortcut(int32_t kind) {
  ZTString former;
  ZTString current;
  ZTString description;
  ZTResult r = linkPaths(kind, formerName(), former, description, false);
  if (!r.isError()) r = linkPaths(kind, currentName(), current, description, false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = ZTFile::move(former, current);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult CShortcuts::createDesktopShortcut(const ZTString& target, const ZTString& arguments, ZTString& linkPath) {
  return shortcut(eDesktop, eCreate, target, arguments, linkPath);
}

ZTResult CShortcuts::createStartMenuShortcut(const ZTString& target, const ZTString& arguments, ZTString& linkPath) {
  return shortcut(eStartMenu, eCreate, target, arguments, linkPath);
}

// Creation, update and both removals go through here. linkPath receives the path under the current
// name, even for eRemoveOld, which deletes the file under the former name.
ZTResult CShortcuts::shortcut(int32_t kind, int32_t operation, const ZTString& target, const ZTString& arguments,
                              ZTString& linkPath) {
  if (kind != eDesktop && kind != eStartMenu) return ztErrorAt(ZTError::eNotImplemented, ZT_HERE);
  ZTString description;
  ZTResult r = linkPaths(kind, currentName(), linkPath, description, operation == eCreate);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s %s shortcut", operationText(operation), folderText(kind));
  // Removing a shortcut that does not exist is a success, so a removal can be repeated.
  if (operation == eRemove) return shortcutYes(ZTFile::exists(linkPath)) ? ZTFile::remove(linkPath) : ZTError::eNoError;
  if (operation == eRemoveOld) {
    ZTString former;
    r = linkPaths(kind, formerName(), former, description, false);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    return shortcutYes(ZTFile::exists(former)) ? ZTFile::remove(former) : ZTError::eNoError;
  }
  if (operation != eCreate && operation != eUpdate) return ztErrorAt(ZTError::eNotImplemented, ZT_HERE);
  // An update only rewrites what is there: a shortcut the user has deleted does not come back.
  if (operation == eUpdate && !shortcutYes(ZTFile::exists(linkPath))) return ZTError::eNoError;
  Link link;
  link.target = target;
  link.path = linkPath;
  link.description = description;
  // Empty arguments are replaced by the default ones here, while writeAutostart takes them as they
  // are.
  link.arguments = arguments.empty() ? defaultArguments() : arguments;
  return runLinkWriter(link);
}

// Old names are dealt with first, so that the second pass finds renamed files under the current
// name and rewrites them with the new target. With only a former file, it is renamed and
// rewritten; with both, the former is deleted and the current rewritten; with neither, nothing is
// made. Errors are logged and the next folder is still tried, so the result is eNoError in each
// case.
ZTResult CShortcuts::activateShortcuts(const ZTString& target, const ZTString& arguments) {
  for (int32_t kind : {eDesktop, eStartMenu}) {
    if (!shortcutYes(shortcutExists(kind, formerName()))) continue;
    const ZTResult r = shortcutYes(shortcutExists(kind, currentName())) ? removeOldShortcut(kind) : renameOldShortcut(kind);
    if (r.isError()) r.logDebug();
  }
  for (int32_t kind : {eDesktop, eStartMenu}) {
    ZTString link;
    const ZTResult r = shortcut(kind, eUpdate, target, arguments, link);
    if (r.isError()) r.logDebug();
  }
  return ZTError::eNoError;
}

// Needs no existing entry and replaces one that is there. The file name is made from the same
// pattern and current name as the shortcuts, and removeAutostart has to build it in the same way.
ZTResult CShortcuts::writeAutostart(const ZTString& target, const ZTString& arguments) {
  char16_t buffer[261] = {};
  ZTShellFolders folders;
  if (!folders.getFolderPath(kStartupFolder | ZTShellFolders::kCreateFlag, buffer, 261))
    return ztErrorAt(ZTError::eNotFound, u"no autostart folder", ZT_HERE);
  Link link;
  link.target = target;
  link.path = ZTString(buffer) + u"\\" + ZTString::formatFromString(resourceText(225, u"%s.desktop").c_str(),
                                                                    currentName().c_str());
  link.description = resourceText(226, u"Get remote support from an expert");
  link.arguments = arguments;
  return runLinkWriter(link);
}

ZTResult CShortcuts::removeAutostart() {
  char16_t buffer[261] = {};
  ZTShellFolders folders;
  // Asked for without the create flag, so that a removal does not make the folder. If there is
  // none, there is no entry to remove and the call succeeds.
  if (!folders.getFolderPath(kStartupFolder, buffer, 261)) return ZTError::eNoError;
  const ZTString path = ZTString(buffer) + u"\\" +
                        ZTString::formatFromString(resourceText(225, u"%s.desktop").c_str(), currentName().c_str());
  return shortcutYes(ZTFile::exists(path)) ? ZTFile::remove(path) : ZTError::eNoError;
}

// Writes an application entry. The Exec line is built first, so a target without a path here fails
// before a file is opened or an existing one replaced.
ZTResult CShortcuts::createFile(const Link& link) {
  std::string exec;
  ZTResult r = execLine(link.target, link.arguments, exec);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + entryValue(linkUtf8(currentName())) + "\n";
  if (!link.description.empty()) text += "Comment=" + entryValue(linkUtf8(link.description)) + "\n";
  // Escaped a second time, now as an entry value: the argument $5 is "\$5" after execArgument and
  // "\\$5" in the file. A reader undoes the two layers in the reverse order.
  text += "Exec=" + entryValue(exec) + "\n";
  if (!link.iconPath.empty()) text += "Icon=" + entryValue(linkUtf8(link.iconPath)) + "\n";
  text += "Terminal=false\nCategories=Network;RemoteAccess;\n";
  r = writeEntry(link.path, text);
  if (r.isError()) {
    r.appendMessage(u"%s - saving shortcut failed (result=%#X)", u"CShortcuts::createFile()", r.getCode());
    return r;
  }
  return ZTError::eNoError;
}

// Writes a link entry, with a URL in place of a command. The address is checked first, so one that
// is not https leaves no file.
ZTResult CShortcuts::createInet(const Link& link) {
  if (!isHttpsAddress(link.target)) return ztErrorAt(ZTError::ePreconditionFailed, u"only https addresses are linked", ZT_HERE);
  std::string text = "[Desktop Entry]\nType=Link\nVersion=1.0\n";
  text += "Name=" + entryValue(linkUtf8(currentName())) + "\n";
  if (!link.description.empty()) text += "Comment=" + entryValue(linkUtf8(link.description)) + "\n";
  text += "URL=" + entryValue(linkUtf8(link.target)) + "\n";
  if (!link.iconPath.empty()) text += "Icon=" + entryValue(linkUtf8(link.iconPath)) + "\n";
  ZTResult r = writeEntry(link.path, text);
  if (r.isError()) {
    r.appendMessage(u"%s - saving shortcut failed (result=%#X)", u"CShortcuts::createInet()", r.getCode());
    return r;
  }
  return ZTError::eNoError;
}

// Applies the same https test as createInet before the browser is called, so other schemes are
// refused here and not handed to the desktop.
ZTResult CShortcuts::openAddress(const ZTString& url) {
  if (!isHttpsAddress(url)) return ztErrorAt(ZTError::ePreconditionFailed, u"only https addresses are opened", ZT_HERE);
  return ZTBrowser::navigateTo(url) ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eSomeError, ZT_HERE);
}
