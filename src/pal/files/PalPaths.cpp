// Path mapping between the Windows paths of the system and POSIX paths, and the folders the
// system asks for by name.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "pal/text/PalErrorText.h"
#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/text/PalText.h"

namespace pal {

using namespace win32;

namespace {

// Returns false so that a caller can record the reason and leave in one statement.
bool fail(uint32_t error) {
  setLastError(error);
  return false;
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The POSIX folder a drive letter stands for, without a trailing "/" ("" is the real root).
// Z: is the whole file system, so that what lies outside the system root, such as the folder of
// an executable run from where it was built, still has a Windows form.
bool driveFolder(char16_t drive, std::string& folder) {
  if (drive == u'Z') {
    folder.clear();
    return true;
  }
  if (drive != u'C') return false;
  // Set before the variable is looked at, so that each early return below leaves C: at the system
  // root.
  folder = systemRoot();
  const char* sub = std::getenv("TVQ_DRIVE_C");
  if (sub == nullptr || *sub == '\0' || *sub == '/') return true;
  std::string rel(sub);
  // Configuration names a folder below the root; one that climbs out is not used.
  size_t start = 0;
  // Compares whole components: "work/../x" is dropped at its second one, while a folder named
  // "..x" passes.
  while (start <= rel.size()) {
    const size_t end = std::min(rel.find('/', start), rel.size());
    if (rel.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  folder += "/" + rel;
  return true;
}

// Separators need no test, since splitComponents has already cut the text at them.
bool validComponent(std::u16string_view name, bool wildcardsAllowed) {
  for (char16_t c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case u'<': case u'>': case u':': case u'"': case u'|': return false;
      case u'?': case u'*':
        if (!wildcardsAllowed) return false;
        break;
      default: break;
    }
  }
  return true;
}

// Appends to what `parts` already holds, so resolve can put the current directory in first and let
// a relative path climb out of it: a, b followed by "..\c" leaves a, c. Runs of separators count
// as one.
void splitComponents(std::u16string_view text, std::vector<std::u16string>& parts) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !isSeparator(text[j])) ++j;
    if (j > i) {
      const std::u16string_view part = text.substr(i, j - i);
      if (part == u"..") {
        if (!parts.empty()) parts.pop_back();  // the drive root is its own parent
      } else if (part != u".") {
        parts.emplace_back(part);
      }
    }
    i = j;
  }
}

char16_t upperDrive(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The full path as its drive letter and resolved components.
bool resolve(std::u16string_view path, char16_t& drive, std::vector<std::u16string>& parts, bool& trailing,
             bool wildcardsInLast) {
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND_);
  if (path.size() >= 4 && path.substr(0, 4) == u"\\\\?\\") path.remove_prefix(4);
  // Tested after the "\\?\" prefix is gone, because that prefix itself starts with two separators.
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return fail(ERROR_BAD_NETPATH_);
  trailing = isSeparator(path.back());
  parts.clear();
  if (path.size() >= 2 && path[1] == u':') {
    drive = upperDrive(path[0]);
    if (drive < u'A' || drive > u'Z') return fail(ERROR_INVALID_NAME_);
    // The drive and its colon must go before the components are checked, as validComponent refuses
    // ":".
    path.remove_prefix(2);
  } else {
    std::u16string current;
    if (!currentDirectory(current)) return false;
    drive = current[0];
    // currentDirectory gives "C:\a\", so substr(2) drops the drive and leaves "\a\". A path that
    // starts with a separator keeps only the drive.
    if (!isSeparator(path[0])) splitComponents(std::u16string_view(current).substr(2), parts);
  }
  splitComponents(path, parts);
  // Runs on the resolved list, so "last" means the last component that remains: "C:\a\b*" can pass
  // for a find, "C:\a*\b" cannot.
  for (size_t i = 0; i < parts.size(); ++i)
    if (!validComponent(parts[i], wildcardsInLast && i + 1 == parts.size())) return fail(ERROR_INVALID_NAME_);
  // A drive root has no form without its separator, so "C:" and "C:\" give the same result.
  if (parts.empty()) trailing = true;
  return true;
}

// A drive letter other than C or Z fails here, not in resolve. The folder has no trailing "/", so
// each component brings its own; with no parts the "/" added at the end turns the empty folder of
// Z: into "/".
bool mapResolved(char16_t drive, const std::vector<std::u16string>& parts, bool trailing, std::string& posix) {
  std::string folder;
  if (!driveFolder(drive, folder)) return fail(ERROR_PATH_NOT_FOUND_);
  posix = folder;
  for (const auto& p : parts) posix += "/" + utf16ToUtf8(p);
  if (parts.empty() || trailing) posix += "/";
  return true;
}

// A POSIX path with "." and ".." resolved by name (absolute, without a trailing "/").
std::string normalPosix(std::string_view posix) {
  // Works on the text alone and follows no symbolic links. "/a/./b/../c/" gives "/a/c", and "/"
  // gives the empty string, the same form driveFolder uses for the real root.
  std::string base;
  if (posix.empty() || posix[0] != '/') {
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size()) != nullptr) base = buf.data();
  }
  std::vector<std::string> parts;
  const std::string all = base + "/" + std::string(posix);
  size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && all[i] == '/') ++i;
    size_t j = all.find('/', i);
    if (j == std::string::npos) j = all.size();
    const std::string part = all.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out;
}

// On success `rest` is empty or starts with "/", which unmapPath relies on when it puts the drive
// in front.
bool underFolder(const std::string& path, const std::string& folder, std::string& rest) {
  if (folder.empty()) {
    rest = path;
    return true;
  }
  if (path == folder) {
    rest.clear();
    return true;
  }
  // The character after the prefix must be "/", or the folder "/t" would claim "/tmp".
  if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/') {
    rest = path.substr(folder.size());
    return true;
  }
  return false;
}

bool folderResult(const std::string& posix, std::u16string& path) {
  if (!unmapPath(posix, path)) return false;
  // A drive root already ends in "\"; other folders come from unmapPath without one.
  if (path.back() != u'\\') path.push_back(u'\\');
  return true;
}

// Makes each level from the top, for "/a/b" first "/a" and then "/a/b". Levels made before a
// failure stay.
bool makeFolders(const std::string& posix) {
  std::string sofar;
  size_t i = 0;
  while (i < posix.size()) {
    size_t j = posix.find('/', i + 1);
    if (j == std::string::npos) j = posix.size();
    sofar = posix.substr(0, j);
    if (!sofar.empty() && ::mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST)
      return fail(win32ErrorFromErrno(errno));
    i = j;
  }
  // mkdir reports EEXIST for a plain file as well, so only this check tells that the result is a
  // folder. stat follows links, so a link to a folder counts as one.
  struct stat st{};
  if (::stat(posix.c_str(), &st) != 0) return fail(win32ErrorFromErrno(errno));
  return S_ISDIR(st.st_mode) ? true : fail(ERROR_DIRECTORY_);
}

// The real home is normalized because userDir compares it with normalized values.
std::string userHome() {
  const std::string root = systemRoot();
  return root.empty() ? normalPosix(homeFolder()) : root + "/home/" + effectiveUidString();
}

// One entry of user-dirs.dirs ("XDG_DESKTOP_DIR="$HOME/Desktop""), or the default below home.
std::string userDir(const char* key, const char* fallback) {
  const std::string root = systemRoot();
  const std::string home = userHome();
  std::ifstream in(xdgBaseFolder(XdgBase::Config) + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    // The line must be longer than the prefix, or the opening quote of an unfinished entry would
    // also pass as the closing one.
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.compare(0, 5, "$HOME") == 0) {
      // 5 is the length of "$HOME": with home "/home/u", the value "$HOME/Music" becomes
      // "/home/u/Music".
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    } else if (!root.empty()) {
      // An absolute entry is moved below the system root, so a relocated system stays inside its
      // folder.
      value = root + value;
    }
    // A folder set to home itself means "not used" in that file.
    if (normalPosix(value) != home) return normalPosix(value);
  }
  // Reached when the file is missing or holds no usable entry for the key. The first usable entry
  // wins, as the loop returns on it.
  return home + "/" + fallback;
}


// The POSIX folder of a CSIDL; empty for ids without a counterpart.
std::string specialFolder(int32_t csidl) {
  // Every folder named here follows the system root: directly, or through xdgBaseFolder, userDir
  // and userHome.
  const std::string root = systemRoot();
  const std::string data = xdgBaseFolder(XdgBase::Data);
  switch (csidl) {
    case 0x00:  // desktop
    case 0x10: return userDir("XDG_DESKTOP_DIR", "Desktop");
    case 0x02:  // programs
    case 0x0B: return data + "/applications";  // start menu
    case 0x05: return userDir("XDG_DOCUMENTS_DIR", "Documents");
    case 0x07: return xdgBaseFolder(XdgBase::Config) + "/autostart";
    case 0x0D: return userDir("XDG_MUSIC_DIR", "Music");
    case 0x0E: return userDir("XDG_VIDEOS_DIR", "Videos");
    case 0x14: return data + "/fonts";
    case 0x15: return userDir("XDG_TEMPLATES_DIR", "Templates");
    case 0x16:  // common start menu
    case 0x17: return root + "/usr/share/applications";  // common programs
    case 0x1A: return xdgBaseFolder(XdgBase::Config);     // roaming application data
    case 0x1C: return data;                                // local application data
    case 0x20: return xdgBaseFolder(XdgBase::Cache);
    case 0x23: return root + "/var/lib";  // common application data
    case 0x25: return root + "/usr/lib";  // system
    case 0x26:                            // program files
    case 0x2A: return root + "/opt";      // program files (x86)
    case 0x27: return userDir("XDG_PICTURES_DIR", "Pictures");
    case 0x28: return userHome();
    // specialFolderPath turns the empty result into ERROR_INVALID_PARAMETER_.
    default: return {};
  }
}

}  // namespace

// Purely a matter of spelling: the drive is not mapped, so "d:/x/./y" gives "D:\x\y" although
// mapPath refuses it. Wildcards are let through in the last component.
bool fullPathName(std::u16string_view path, std::u16string& full) {
  char16_t drive = 0;
  std::vector<std::u16string> parts;
  bool trailing = false;
  if (!resolve(path, drive, parts, trailing, true)) return false;
  full.assign(1, drive);
  full += u":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    full += parts[i];
    // Separators go between components, and after the last one only when the path had one. Without
    // components the "C:\" from above is already complete.
    if (i + 1 < parts.size() || trailing) full += u'\\';
  }
  return true;
}

bool mapPath(std::u16string_view path, std::string& posix) {
  char16_t drive = 0;
  std::vector<std::u16string> parts;
  bool trailing = false;
  return resolve(path, drive, parts, trailing, false) && mapResolved(drive, parts, trailing, posix);
}

// Splits after resolving, so the pattern is the last component that remains. "C:\a\*.txt" gives
// the POSIX folder of "C:\a" with a trailing "/" and the pattern "*.txt".
bool mapFindPath(std::u16string_view path, std::string& folder, std::u16string& pattern) {
  char16_t drive = 0;
  std::vector<std::u16string> parts;
  bool trailing = false;
  if (!resolve(path, drive, parts, trailing, true)) return false;
  if (trailing || parts.empty()) return fail(ERROR_FILE_NOT_FOUND_);
  pattern = parts.back();
  parts.pop_back();
  return mapResolved(drive, parts, true, folder);
}

bool unmapPath(std::string_view posix, std::u16string& path) {
  const std::string normal = normalPosix(posix);
  std::string rest;
  // The order matters: the folder of Z: is empty and holds every path, so C: must be tried first.
  // With C: at "/srv/c", "/srv/c/x" becomes "C:\x" and "/etc" becomes "Z:\etc".
  for (const char16_t drive : {u'C', u'Z'}) {
    std::string folder;
    driveFolder(drive, folder);
    if (!underFolder(normal, folder, rest)) continue;
    path.assign(1, drive);
    path += u":";
    // Replacing bytes before the conversion is sound because in UTF-8 a "/" byte is never part of
    // a longer character.
    for (char& c : rest)
      if (c == '/') c = '\\';
    path += rest.empty() ? u"\\" : utf8ToUtf16(rest);
    return true;
  }
  return fail(ERROR_PATH_NOT_FOUND_);
}

bool matchesPattern(std::u16string_view name, std::u16string_view pattern) {
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
      name.find(u'.') == std::u16string_view::npos && matchesPattern(name, pattern.substr(0, pattern.size() - 2)))
    return true;
  // Greedy star matching with one back-track point.
  size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
  // Each pass matches one unit, notes a star or falls back to the last star. Only the last star
  // needs remembering, since earlier ones have matched as little as they could.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      // The star first stands for nothing; `starN` marks where the name continues after it.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || toUpperUnit(pattern[p]) == toUpperUnit(name[n]))) {
      // "?" takes one UTF-16 unit, so a character stored as a surrogate pair needs two of them.
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos) {
      // Lets the star swallow one more unit and retries what follows it. With "*b" against "abcb",
      // the "b" matches at index 1 but leaves "cb" over, so the star grows until the final "b"
      // ends both.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so whatever pattern is left after trailing stars had nothing to match:
  // "ab" fits "ab*" but not "ab?".
  return p == pattern.size();
}

bool currentDirectory(std::u16string& path) {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return fail(win32ErrorFromErrno(errno));
  // getcwd gives an absolute path, so the result starts with a drive and ends in "\", and resolve
  // depends on that drive letter.
  return folderResult(buf.data(), path);
}

bool setCurrentDirectory(std::u16string_view path) {
  std::string posix;
  if (!mapPath(path, posix)) return false;
  // The directory belongs to the whole process, so relative paths in other threads resolve against
  // the new one too.
  return ::chdir(posix.c_str()) == 0 ? true : fail(win32ErrorFromErrno(errno));
}

bool systemDirectory(std::u16string& path) { return folderResult(systemRoot() + "/usr/lib", path); }

bool tempDirectory(std::u16string& path) {
  const std::string root = systemRoot();
  if (!root.empty()) {
    // A new system root may not have this folder yet; without a root nothing is created.
    if (!makeFolders(root + "/tmp")) return false;
    return folderResult(root + "/tmp", path);
  }
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over, as its meaning would change with the current directory.
  return folderResult(tmp != nullptr && *tmp == '/' ? tmp : "/tmp", path);
}

namespace {

// Any stat failure counts as missing, whatever its cause. The path comes straight from unmapPath,
// so it ends in "\" only for a drive root.
bool existingFolderPath(const std::string& folder, bool create, std::u16string& path) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) {
    if (!create) return fail(ERROR_FILE_NOT_FOUND_);
    if (!makeFolders(folder)) return false;
  }
  if (!unmapPath(folder, path)) return false;
  return true;
}

}  // namespace

bool specialFolderPath(int32_t csidl, bool create, std::u16string& path) {
  const std::string folder = specialFolder(csidl);
  if (folder.empty()) return fail(ERROR_INVALID_PARAMETER_);
  return existingFolderPath(folder, create, path);
}

bool userPlacePath(UserPlace place, std::u16string& path) {
  switch (place) {
    case UserPlace::eHome: return existingFolderPath(userHome(), false, path);
    case UserPlace::eDesktop: return existingFolderPath(userDir("XDG_DESKTOP_DIR", "Desktop"), false, path);
    case UserPlace::eDocuments: return existingFolderPath(userDir("XDG_DOCUMENTS_DIR", "Documents"), false, path);
    case UserPlace::eDownloads: return existingFolderPath(userDir("XDG_DOWNLOAD_DIR", "Downloads"), false, path);
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return fail(ERROR_INVALID_PARAMETER_);
}

}  // namespace pal
