#include "processes/logging/LogFolder.h"

#include <mutex>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/files/PalFiles.h"
#include "pal/security/PalSecurity.h"
#include "runtime/core/ZTClock.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFileSpec.h"

namespace {

constexpr const char16_t* kLogsSubFolder = u"OrvaneLogs";
constexpr const char16_t* kDefaultProductFolder = u"Tessaly Ondrel";
constexpr int32_t kLayoutVersion = 309;
constexpr const char16_t* kRunPrefix = u"log";
constexpr int32_t kTempFileRetries = 100;
constexpr int32_t kTempFileRetryMs = 100;
constexpr const char16_t* kAdministratorsSid = u"S-1-5-32-544";
constexpr const char16_t* kEveryoneSid = u"S-1-1-0";
constexpr int32_t kModeRead = 0;
constexpr int32_t kModeReadWrite = 1;

struct Settings {
  std::mutex lock;
  ZTString root;
  ZTString product;
};

Settings& settings() {
  static Settings s;
  return s;
}

std::u16string_view view(const ZTString& s) { return std::u16string_view(s.c_str(), static_cast<size_t>(s.length())); }

ZTString withoutTrailingBackslash(const ZTString& path) {
  ZTString out(path);
  while (out.length() > 1 && out[static_cast<uint32_t>(out.length() - 1)] == u'\\') out.truncate(out.length() - 1);
  return out;
}

bool runningAsRoot() {
  pal::Token token;
  return pal::currentProcessToken(token) && token.uid == 0;
}

// A folder this process may keep logs in: owned by root, or by this user when it is not root.
bool trustedOwner(const ZTString& path) {
  std::string posix;
  uint32_t owner = 0;
  if (!pal::mapPath(view(withoutTrailingBackslash(path)), posix) || !pal::posixFileOwner(posix, owner)) return false;
  if (owner == 0) return true;
  pal::Token token;
  return !runningAsRoot() && pal::currentProcessToken(token) && owner == token.uid;
}

// The entry itself (a link is reported as a link, not as its target).
bool isRealFolder(const ZTString& path) {
  pal::FileFind find;
  pal::FindData entry;
  if (!find.first(view(withoutTrailingBackslash(path)), entry)) return false;
  return (entry.attributes & pal::file::FILE_ATTRIBUTE_DIRECTORY_) != 0;
}

ZTString logRoot() {
  ZTString root;
  {
    Settings& s = settings();
    std::lock_guard<std::mutex> g(s.lock);
    root = s.root;
  }
  // A root process passes over a folder that a user chose and owns.
  if (!root.empty() && runningAsRoot() && !trustedOwner(root)) root.clear();
  if (root.empty()) ZTDirectory::getTempPath(root);
  ZTFileSpec::addTrailingBackslash(root);
  return root;
}

// Makes the level when missing; an existing level must be a folder of a trusted owner.
bool enterLevel(ZTString& path, const ZTString& name) {
  path += name;
  path += u"\\";
  ZTDirectory::create(path);
  return isRealFolder(path) && trustedOwner(path);
}

}  // namespace

void setLogRoot(const char16_t* root) {
  Settings& s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  s.root = root ? root : u"";
}

void setLogProductFolder(const char16_t* name) {
  Settings& s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  s.product = name ? name : u"";
}

bool getLogFolder(const char16_t* subFolder, ZTString& path) {
  ZTString product;
  {
    Settings& s = settings();
    std::lock_guard<std::mutex> g(s.lock);
    product = s.product.empty() ? ZTString(kDefaultProductFolder) : s.product;
  }
  ZTString built = logRoot();
  if (!enterLevel(built, subFolder ? subFolder : u"") || !enterLevel(built, product) ||
      !enterLevel(built, ZTString(kLayoutVersion, 10)))
    return false;
  path = built;
  return true;
}

bool getLogsFolder(ZTString& path) { return getLogFolder(kLogsSubFolder, path); }

bool findRunFolder(const ZTString& parent, const char16_t* prefix, bool newest, ZTString& path, int32_t& count) {
  pal::FileFind find;
  pal::FindData entry;
  const ZTString pattern = parent + (prefix ? prefix : u"") + u"*.*";
  if (!find.first(view(pattern), entry)) return false;
  count = 0;
  bool found = false;
  ZTString chosen;
  uint64_t chosenTime = 0;
  do {
    if ((entry.attributes & pal::file::FILE_ATTRIBUTE_DIRECTORY_) == 0) continue;
    ++count;
    const bool better = !found || (newest ? entry.lastWriteTime >= chosenTime : entry.lastWriteTime < chosenTime);
    if (better) {
      found = true;
      chosenTime = entry.lastWriteTime;
      chosen = entry.name.c_str();
    }
  } while (find.next(entry));
  if (found) path = parent + chosen + u"\\";
  return true;
}

bool makeRunFolder(const ZTString& parent, const char16_t* prefix, ZTString& path) {
  std::u16string name;
  bool made = false;
  for (int32_t attempt = 0; attempt < kTempFileRetries && !made; ++attempt) {
    made = pal::createTempFile(view(parent), prefix ? prefix : u"", name);
    if (made) break;
    if (pal::lastError() != pal::win32::ERROR_ACCESS_DENIED_) return false;
    ZTSleep(kTempFileRetryMs);
  }
  if (!made || !pal::deleteFile(name) || !pal::createDirectory(name)) return false;
  path = name.c_str();
  path += u"\\";
  return true;
}

bool deleteFolder(const ZTString& path) {
  if (!isRealFolder(path)) return false;
  return !ZTDirectory::removeTree(withoutTrailingBackslash(path)).isError();
}

bool pruneRunFolders(const ZTString& parent, const char16_t* prefix, int32_t keep) {
  ZTString oldest;
  int32_t count = 0;
  if (!findRunFolder(parent, prefix, false, oldest, count)) return false;
  while (count > keep) {
    if (!deleteFolder(oldest)) return false;
    count = 0;
    if (!findRunFolder(parent, prefix, false, oldest, count)) return true;
  }
  return true;
}

bool getNewestLogRunFolder(ZTString& path) {
  ZTString logs;
  if (!getLogsFolder(logs)) return false;
  int32_t count = 0;
  return findRunFolder(logs, kRunPrefix, true, path, count) && count > 0;
}

bool pruneLogRunFolders(int32_t keep) {
  ZTString logs;
  return getLogsFolder(logs) && pruneRunFolders(logs, kRunPrefix, keep);
}

void createLogRunFolder(ZTString& path) {
  path.clear();
  ZTString logs;
  ZTString made;
  if (!getLogsFolder(logs) || !makeRunFolder(logs, kRunPrefix, made)) return;
  path = made;
  ZTString administrators;
  if (getAdministratorsSid(administrators)) grantAccess(path, kModeReadWrite, administrators);
}

bool grantAccess(const ZTString& path, int32_t mode, const ZTString& sid) {
  if (sid.empty() || (mode != kModeRead && mode != kModeReadWrite)) return false;
  if (sid == kAdministratorsSid) return false;
  if (sid != kEveryoneSid) return false;
  std::u16string full;
  ZTString logs;
  if (!pal::fullPathName(view(path), full)) return false;
  // Without a logs folder to compare with, nothing is widened.
  if (!getLogsFolder(logs) || ZTFileSpec::comparePaths(ZTString(full.c_str()), logs) == 3 ||
      ZTFileSpec::comparePaths(ZTString(full.c_str()), withoutTrailingBackslash(logs)) == 1)
    return false;
  const uint32_t attributes = pal::getFileAttributes(view(path));
  if (attributes == pal::file::INVALID_FILE_ATTRIBUTES_) return false;
  const bool folder = (attributes & pal::file::FILE_ATTRIBUTE_DIRECTORY_) != 0;
  uint32_t bits = 04;                      // read
  if (mode == kModeReadWrite) bits |= 02;  // write
  if (folder) bits |= 01;                  // traverse
  bool changed = false;
  return pal::addPermissions(view(path), bits, changed) && changed;
}

bool getAdministratorsSid(ZTString& sid) {
  sid = kAdministratorsSid;
  return true;
}

bool getEveryoneSid(ZTString& sid) {
  sid = kEveryoneSid;
  return true;
}
