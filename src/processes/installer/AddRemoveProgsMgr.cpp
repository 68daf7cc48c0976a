#include "processes/installer/AddRemoveProgsMgr.h"

#include <string>

#include "pal/files/PalFiles.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

ZTClearEntry appKey(bool perUser, const ZTString& appName) {
  return ZTClearEntry(ZTString(AddRemoveProgsMgr::kUninstallKey) + u"/" + appName, perUser ? 1 : 0, 0);
}

// Desktop Entry string values: no line ends, and "\" written as "\\".
ZTString desktopValue(const ZTString& text) {
  ZTString out = text;
  out.replaceAll(u"\\", u"\\\\");
  out.replaceAll(u"\n", u" ");
  out.replaceAll(u"\r", u" ");
  return out;
}

// One Exec argument in double quotes, with the characters desktop entries reserve escaped; the
// escaping "\" itself is doubled again by the string-value rule.
std::string execArgument(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

ZTResult AddRemoveProgsMgr::createAppEntry(bool perUser, const ZTString& appName, const AppEntryInfo& info) {
  CFunctionTrace trace(u"AddRemoveProgsMgr::createAppEntry()");
  if (info.displayName.empty()) return ZTResult(ZTError::eBadParameter, u"DisplayName can't be empty");
  if (info.uninstallString.empty()) return ZTResult(ZTError::eBadParameter, u"UninstallString can't be empty");
  ZTClearEntry key = appKey(perUser, appName);
  const uint32_t f = info.presence;
  const auto has = [f](uint32_t bit) { return (f & bit) != 0; };
  ZTResult r = key.writeString(u"DisplayName", info.displayName);
  if (!r.isError()) r = key.writeString(u"UninstallString", info.uninstallString);
  struct Text {
    uint32_t bit;
    const char16_t* name;
    const ZTString* value;
  };
  struct Number {
    uint32_t bit;
    const char16_t* name;
    uint32_t value;
  };
  if (!r.isError() && has(AppEntryInfo::eDisplayVersion)) r = key.writeString(u"DisplayVersion", info.displayVersion);
  const Number numbers[] = {{AppEntryInfo::eVersion, u"Version", info.version},
                            {AppEntryInfo::eMajorVersion, u"VersionMajor", info.majorVersion},
                            {AppEntryInfo::eMajorVersion, u"MajorVersion", info.majorVersion},
                            {AppEntryInfo::eMinorVersion, u"VersionMinor", info.minorVersion},
                            {AppEntryInfo::eMinorVersion, u"MinorVersion", info.minorVersion}};
  for (const Number& n : numbers)
    if (!r.isError() && has(n.bit)) r = key.writeDWORD(n.name, n.value);
  const Text texts[] = {{AppEntryInfo::eInstallDate, u"InstallDate", &info.installDate},
                        {AppEntryInfo::eInstallLocation, u"InstallLocation", &info.installLocation},
                        {AppEntryInfo::eInstallSource, u"InstallSource", &info.installSource},
                        {AppEntryInfo::ePublisher, u"Publisher", &info.publisher},
                        {AppEntryInfo::eAboutAddress, u"URLInfoAbout", &info.aboutAddress},
                        {AppEntryInfo::eHelpAddress, u"HelpLink", &info.helpAddress},
                        {AppEntryInfo::eUpdateAddress, u"URLUpdateInfo", &info.updateAddress}};
  for (const Text& t : texts)
    if (!r.isError() && has(t.bit)) r = key.writeString(t.name, *t.value);
  if (!r.isError() && has(AppEntryInfo::eNoModify)) r = key.writeDWORD(u"NoModify", info.noModify ? 1 : 0);
  if (!r.isError() && has(AppEntryInfo::eNoRepair)) r = key.writeDWORD(u"NoRepair", info.noRepair ? 1 : 0);
  if (!r.isError() && has(AppEntryInfo::eDisplayIcon)) r = key.writeString(u"DisplayIcon", info.displayIcon);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (info.launchProgram.empty()) return ZTError::eNoError;
  ZTString path;
  std::string program;
  if (!desktopFilePath(perUser, appName, path) ||
      !pal::mapPath(std::u16string_view(info.launchProgram.c_str(), static_cast<size_t>(info.launchProgram.length())),
                    program))
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  ZTDirectory::createPath(path.left(path.findLastOneOf(u"\\")));
  ZTFile file;
  r = file.open(path, ZTFileAccess::eWrite, ZTFileDisposition::eCreateAlways, 0, ZTFileShare::eRead);
  if (!r.isError()) r = file.writeText(desktopEntryText(info, program), false);
  file.close();
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult AddRemoveProgsMgr::appEntryExists(bool perUser, const ZTString& appName) {
  ZTClearEntry parent(kUninstallKey, perUser ? 1 : 0, 0);
  return parent.subKeyExists(appName).getCode() == ZTStatus::eYes ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult AddRemoveProgsMgr::removeAppEntry(bool perUser, const ZTString& appName) {
  ZTString path;
  if (desktopFilePath(perUser, appName, path) && ZTFile::exists(path).getCode() == ZTStatus::eYes) ZTFile::remove(path);
  return appKey(perUser, appName).deleteKey().isError() ? ZTError::eSomeError : ZTError::eNoError;
}

ZTString AddRemoveProgsMgr::desktopFileName(const ZTString& appName) {
  ZTString name = appName;
  name.toLower();
  name.replaceAll(u" ", u"-");
  return ZTString(u"orvane-") + name + u".desktop";
}

bool AddRemoveProgsMgr::desktopFilePath(bool perUser, const ZTString& appName, ZTString& path) {
  std::u16string folder;
  // Common programs, or the user's programs.
  if (!pal::specialFolderPath(perUser ? 0x02 : 0x17, true, folder)) return false;
  path.assign(folder.data(), static_cast<int32_t>(folder.size()));
  if (path.endsWith(u"\\") != ZTStatus::eYes) path.append(u"\\");
  path.append(desktopFileName(appName));
  return true;
}

ZTString AddRemoveProgsMgr::desktopEntryText(const AppEntryInfo& info, const std::string& posixProgram) {
  std::string exec = execArgument(posixProgram);
  if (!info.launchArguments.empty()) exec += " " + execArgument(ZTUTF8String(info.launchArguments).data());
  ZTString text;
  text.format(
      u"[Desktop Entry]\nType=Application\nVersion=1.4\nName=%s\nComment=%s\nExec=%s\nTerminal=false\n"
      u"Categories=Network;RemoteAccess;\n",
      desktopValue(info.displayName).c_str(),
      desktopValue(info.publisher.empty() ? info.displayName : info.publisher).c_str(),
      ZTString(ZTUTF8String(exec.c_str())).c_str());
  if (!info.displayVersion.empty())
    text.append(ZTString::formatFromString(u"X-Orvane-DisplayVersion=%s\n", desktopValue(info.displayVersion).c_str()));
  text.append(ZTString::formatFromString(u"X-Orvane-UninstallString=%s\n", desktopValue(info.uninstallString).c_str()));
  return text;
}
