#include "net/profile/JBrowserSettings.h"

#include <algorithm>
#include <climits>
#include <string>

#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTShellFolders.h"

namespace comm::dodiv {

namespace {

constexpr int32_t kCsidlProfile = 0x28;  // the user's home folder here
constexpr uint32_t kRegistryBytes = 100000;

bool sameNoCase(const ZTString& a, const ZTString& b) {
  return a.length() == b.length() && a.compareNoCase(b).getCode() == ZTStatus::eEqualTo;
}

ZTString homeFolder() {
  char16_t buffer[1024] = {0};
  ZTShellFolders folders;
  return folders.getFolderPath(kCsidlProfile, buffer, 1024) ? ZTString(buffer) : ZTString();
}

// At most `limit` bytes of the file; false when it cannot be opened or read.
bool readBytes(const ZTString& path, int64_t limit, std::string& bytes) {
  ZTFile file;
  if (file.open(path, ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0,
                ZTFileShare::eRead | ZTFileShare::eWrite)
          .isError())
    return false;
  int64_t size = 0;
  if (file.getSize(size).isError()) return false;
  bytes.resize(static_cast<size_t>(std::min(size, limit)));
  size_t done = 0;
  while (done < bytes.size()) {
    uint32_t got = 0;
    bool end = false;
    const uint32_t ask = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (file.read(bytes.data() + done, ask, &end, &got).isError()) return false;
    if (end || got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return true;
}

// A profile folder written as a path of this system ("/home/...") in the runtime's form: drive
// Z: is the whole file system.
ZTString absolute(const ZTString& path) {
  if (path.empty() || path.charAt(0) != u'/') return path;
  ZTString out(u"Z:");
  out += path;
  return out;
}

bool isDecimal(const ZTString& text) {
  if (text.empty()) return false;
  int32_t start = text.charAt(0) == u'-' || text.charAt(0) == u'+' ? 1 : 0;
  if (start == text.length()) return false;
  for (int32_t i = start; i < text.length(); ++i)
    if (text.charAt(i) < u'0' || text.charAt(i) > u'9') return false;
  return true;
}

}  // namespace

// ---- INI files ----

void JIniFile::load(const ZTString& path) {
  sections_.clear();
  std::string bytes;
  if (!readBytes(path, JBrowserSettings::kMaxPreferenceBytes, bytes)) return;
  ZTString text;
  text.fromUTF8(bytes.c_str(), static_cast<int32_t>(bytes.size()));
  int32_t at = 0;
  while (at < text.length()) {
    int32_t end = text.findOneOf(u"\r\n", at);
    if (end < 0) end = text.length();
    ZTString line = text.substr(at, end - at);
    at = end + 1;
    line.trim();
    if (line.empty() || line.charAt(0) == u';' || line.charAt(0) == u'#') continue;
    if (line.charAt(0) == u'[') {
      const int32_t close = line.find(u"]");
      sections_.push_back({line.substr(1, (close < 0 ? line.length() : close) - 1), {}});
      continue;
    }
    const int32_t equals = line.find(u"=");
    if (equals < 0 || sections_.empty()) continue;
    ZTString key = line.substr(0, equals);
    ZTString value = line.substr(equals + 1);
    key.trim();
    value.trim();
    sections_.back().entries.emplace_back(key, value);
  }
}

const ZTString* JIniFile::find(const Section& section, const ZTString& key) const {
  for (const auto& entry : section.entries)
    if (sameNoCase(entry.first, key)) return &entry.second;
  return nullptr;
}

bool JIniFile::getString(const ZTString& section, const ZTString& key, const ZTString& def, ZTString& out) const {
  for (const Section& s : sections_) {
    if (!sameNoCase(s.name, section)) continue;
    if (const ZTString* value = find(s, key)) {
      out = *value;
      return true;
    }
  }
  out = def;
  return false;
}

bool JIniFile::getInt(const ZTString& section, const ZTString& key, int32_t def, int32_t& out) const {
  ZTString text;
  if (!getString(section, key, ZTString(), text) || !isDecimal(text)) {
    out = def;
    return false;
  }
  int64_t value = 0;
  const bool negative = text.charAt(0) == u'-';
  for (int32_t i = negative || text.charAt(0) == u'+' ? 1 : 0; i < text.length() && value <= INT32_MAX; ++i)
    value = value * 10 + (text.charAt(i) - u'0');
  if (value > INT32_MAX) {
    out = def;
    return false;
  }
  out = static_cast<int32_t>(negative ? -value : value);
  return true;
}

ZTResult findProfileInList(const ZTString& folder, ZTString& profile) {
  profile = ZTString();
  ZTString list = folder;
  list += u"/profiles.ini";
  if (ZTFile::exists(list).getCode() != ZTStatus::eYes)
    return ZTResult(ZTError::eNotFound, u"Mozilla registry list not found");
  JIniFile ini;
  ini.load(list);
  for (const JIniFile::Section& section : ini.sections()) {
    if (sameNoCase(section.name, ZTString(u"General"))) continue;
    ZTString name;
    ini.getString(section.name, ZTString(u"Name"), ZTString(), name);
    const bool isDefault = sameNoCase(name, ZTString(u"Default"));
    if (!isDefault && !profile.empty()) continue;
    int32_t relative = 0;
    ZTString path;
    if (!ini.getInt(section.name, ZTString(u"IsRelative"), 0, relative) ||
        !ini.getString(section.name, ZTString(u"Path"), ZTString(), path) || path.empty())
      continue;
    if (relative != 0) {
      profile = folder;
      profile += u"/";
      profile += path;
    } else {
      profile = absolute(path);
    }
    if (isDefault) break;
  }
  return ZTError::eNoError;
}

// ---- preference files ----

ZTString JBrowserSettings::withPrefs(ZTString folder) {
  if (folder.empty()) return folder;
  if (folder.endsWith(u"/") != ZTStatus::eYes && folder.endsWith(u"\\") != ZTStatus::eYes) folder += u"/";
  folder += u"prefs.js";
  return folder;
}

bool JBrowserSettings::ensureLoaded() {
  if (!text_.empty()) return true;
  const ZTString path = preferencesPath();
  if (path.empty()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Could not find a %s profile", displayName());
    return false;
  }
  int64_t size = 0;
  if (ZTFile::exists(path).getCode() != ZTStatus::eYes) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Missing %s preferences file %s", displayName(), path.c_str());
    return false;
  }
  if (ZTFile::getFileSize(path, size).isError() || size == 0) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"The %s preferences file %s is empty", displayName(), path.c_str());
    return false;
  }
  std::string bytes;
  if (!readBytes(path, kMaxPreferenceBytes, bytes)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Failed to open the %s preferences file %s", displayName(),
          path.c_str());
    return false;
  }
  text_.fromUTF8(bytes.c_str(), static_cast<int32_t>(bytes.size()));
  return !text_.empty();
}

bool JBrowserSettings::getValue(const ZTString& pattern, ZTString& value) const {
  if (text_.empty() || pattern.empty()) return false;
  const int32_t a = text_.find(pattern);
  if (a < 0) return false;
  const int32_t b = text_.findNotOneOf(u" ,", a + pattern.length());
  if (b < 0) return false;
  const bool quoted = text_.charAt(b) == u'"';
  const int32_t start = quoted ? b + 1 : b;
  const int32_t end = text_.findOneOf(quoted ? u"\")" : u" ,\")", start);
  if (end < 0) return false;
  value = text_.substr(start, end - start);
  return true;
}

ZTString CSettingsFirefox::preferencesPath() {
  ZTString folder = folder_;
  if (folder.empty()) {
    folder = homeFolder();
    folder += u"/.mozilla/firefox";
  }
  ZTString profile;
  findProfileInList(folder, profile);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CSettingsFirefox::_findProfile_10: %s", profile.c_str());
  const ZTString path = withPrefs(profile);
  if (!path.empty()) ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CSettingsFirefox::_findPrefs: %s", path.c_str());
  return path;
}

ZTString JSettingsNetscape::profileFromRegistry(const ZTString& path) {
  int64_t size = 0;
  std::string bytes;
  if (ZTFile::getFileSize(path, size).isError() || size <= 0 || !readBytes(path, kRegistryBytes, bytes))
    return ZTString();
  static const std::string kMarker("directory\0", 10);
  const size_t at = bytes.find(kMarker);
  if (at == std::string::npos) return ZTString();
  const size_t start = at + kMarker.size();
  const size_t end = bytes.find('\0', start);
  ZTString folder;
  const std::string text = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
  folder.fromUTF8(text.c_str(), static_cast<int32_t>(text.size()));
  return absolute(folder);
}

ZTString JSettingsNetscape::preferencesPath() {
  const ZTString home = homeFolder();
  ZTString folder = folder_;
  if (folder.empty()) {
    folder = home;
    folder += u"/.netscape/navigator";
  }
  ZTString profile;
  findProfileInList(folder, profile);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"JSettingsNetscape::_findProfile_80: %s", profile.c_str());
  if (profile.empty()) {
    ZTString registry = registry_;
    if (registry.empty()) {
      registry = home;
      registry += u"/.mozilla/appreg";
    }
    profile = profileFromRegistry(registry);
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"JSettingsNetscape::_findProfile_62: %s", profile.c_str());
  }
  const ZTString path = withPrefs(profile);
  if (!path.empty()) ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"JSettingsNetscape::_findPrefs: %s", path.c_str());
  return path;
}

}  // namespace comm::dodiv
