#include "runtime/registry/ZTClearEntry.h"

#include "pal/base/PalTypes.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/registry/ZTRegMultiString.h"

namespace {

using namespace pal::reg;
namespace w32 = pal::win32;

// Locations name the unit as the rest of the system knows it.
#define ZT_ENTRY_FILE u"Registry\\Win32\\ZTClearEntry"
#define ZT_ENTRY_HERE ZT_ENTRY_FILE, __LINE__, __func__
#define ZT_ENTRY_LOC ztMakeLocation(__func__, ZT_ENTRY_FILE, __LINE__).c_str()

constexpr uint32_t kReadMask = KEY_READ_;
constexpr uint32_t kWriteMask = KEY_WRITE_;
constexpr uint32_t kReadWriteMask = KEY_READ_ | KEY_WRITE_;
constexpr uint32_t kRecommendedMaxSize = 2048;
constexpr uint32_t kFirstBinaryGuess = 256;

// This host stands in for 64-bit Windows: both views exist.
constexpr bool kIsWindows64 = true;

ZTResult win32(const char16_t* method, uint32_t error) {
  return ztResultFromWin32(method, static_cast<int32_t>(error));
}

void warnIfLarge(uint32_t size) {
  if (size > kRecommendedMaxSize)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"SetValue with size %Iu is not recommended \u2013 the recommendation is 2048 max",
          static_cast<size_t>(size));
}

pal::RegRoot rootFromSelector(int32_t selector) {
  switch (selector) {
    case 0: return pal::RegRoot::LocalMachine;
    case 1: return pal::RegRoot::CurrentUser;
    case 2: return pal::RegRoot::ClassesRoot;
    case 3: return pal::RegRoot::Users;
    default:
      ztAssertFailed(u"Unknown key %d", ZT_ENTRY_LOC, selector);
      return pal::RegRoot::CurrentUser;
  }
}

}  // namespace

ZTClearEntry::ZTClearEntry(const ZTString& path, int32_t rootSelector, int32_t view)
    : root_(rootFromSelector(rootSelector)), path_(path), view_(view) {
  checkView();
}

ZTClearEntry::ZTClearEntry(const ZTString& path, pal::RegRoot root, int32_t view)
    : root_(root), path_(path), view_(view) {
  checkView();
}

void ZTClearEntry::checkView() {
  if (view_ == 2 && !kIsWindows64) {
    ztAssertFailed(u"%s", ZT_ENTRY_LOC, u"You cannot acceess 64-bit registry on a non 64-bit system.");
    hasRoot_ = false;
  }
}

uint32_t ZTClearEntry::viewFlag() const {
  switch (view_) {
    case 1: return kIsWindows64 ? KEY_WOW64_64KEY_ : 0;
    case 2: return KEY_WOW64_64KEY_;
    case 3: return KEY_WOW64_32KEY_;
    default: return 0;
  }
}

ZTString ZTClearEntry::nativePath() const {
  ZTString p(path_);
  p.replaceAll(ZTString(u"/"), ZTString(u"\\"));
  return p;
}

uint32_t ZTClearEntry::openKey(uint32_t access, pal::RegKey& key) const {
  if (!hasRoot_) return w32::ERROR_INVALID_HANDLE_;
  const ZTString p = nativePath();
  return pal::RegKey::open(root_, p.c_str(), access | viewFlag(), key);
}

uint32_t ZTClearEntry::createKey(uint32_t access, pal::RegKey& key) const {
  if (!hasRoot_) return w32::ERROR_INVALID_HANDLE_;
  const ZTString p = nativePath();
  return pal::RegKey::create(root_, p.c_str(), access | viewFlag(), key);
}

ZTResult ZTClearEntry::valueExists(const ZTString& name) {
  pal::RegKey key;
  if (openKey(kReadMask, key) != w32::ERROR_SUCCESS_) return ZTStatus::eNo;
  const uint32_t err = key.queryValue(name.c_str(), nullptr, nullptr, nullptr);
  if (err == w32::ERROR_SUCCESS_) return ZTStatus::eYes;
  if (err == w32::ERROR_FILE_NOT_FOUND_) return ZTStatus::eNo;
  return win32(u"RegQueryValueEx", err);
}

ZTResult ZTClearEntry::subKeyExists(const ZTString& name) {
  pal::RegKey key;
  if (openKey(kReadMask, key) != w32::ERROR_SUCCESS_) return ZTStatus::eNo;
  pal::RegKey sub;
  const uint32_t err = key.openSubKey(name.c_str(), kReadMask | viewFlag(), sub);
  if (err == w32::ERROR_SUCCESS_) return ZTStatus::eYes;
  if (err == w32::ERROR_FILE_NOT_FOUND_) return ZTStatus::eNo;
  return win32(u"RegOpenKeyEx", err);
}

ZTResult ZTClearEntry::deleteKey() {
  // Split at the last separator of the backslash form, so paths written with either separator
  // delete the same key.
  const ZTString p = nativePath();
  const int32_t cut = p.findLastOneOf(u"\\");
  const ZTString parentPath = cut >= 0 ? p.left(cut) : ZTString();
  const ZTString keyName = cut >= 0 ? p.substr(cut + 1) : p;

  pal::RegKey parent;
  uint32_t err = hasRoot_ ? pal::RegKey::open(root_, parentPath.c_str(), kReadWriteMask | viewFlag(), parent)
                          : w32::ERROR_INVALID_HANDLE_;
  if (err == w32::ERROR_FILE_NOT_FOUND_) return ZTError::eNoError;
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegOpenKeyEx", err);

  std::vector<ZTString> children;
  enumSubKeys(children);  // a missing key has no children; the delete below sorts it out
  for (const ZTString& child : children) {
    ZTString childPath(path_);
    childPath += u"\\";
    childPath += child;
    ZTClearEntry sub(childPath, root_, view_);
    ZTResult r = sub.deleteKey();
    if (r.isError()) return ztResultAt(r, ZT_ENTRY_HERE);
  }

  const char16_t* method = kIsWindows64 ? u"RegDeleteKeyEx" : u"RegDeleteKey";
  err = parent.deleteSubKey(keyName.c_str(), kIsWindows64 ? (kReadWriteMask | viewFlag()) : 0);
  if (err == w32::ERROR_SUCCESS_ || err == w32::ERROR_FILE_NOT_FOUND_) return ZTError::eNoError;
  return win32(method, err);
}

ZTRegistryEntry* ZTClearEntry::createSubEntry(const ZTString& name) {
  ZTString sub(path_);
  if (!sub.empty()) sub += u"/";
  sub += name;
  // Keeps the view: a sub-key of a 32-bit entry lives in the 32-bit view too.
  auto* e = new ZTClearEntry(sub, root_, view_);
  e->hasRoot_ = hasRoot_;
  return e;
}

ZTResult ZTClearEntry::getValueType(const ZTString& name, int32_t& kind) {
  kind = ZTRegValueKind::eUnknown;
  pal::RegKey key;
  uint32_t err = openKey(kReadMask, key);
  if (err != w32::ERROR_SUCCESS_) return ztResultAt(win32(u"RegOpenKeyEx", err), ZT_ENTRY_HERE);
  uint32_t type = REG_NONE_;
  err = key.queryValue(name.c_str(), &type, nullptr, nullptr);
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegQueryValueEx", err);
  switch (type) {
    case REG_SZ_:
    case REG_EXPAND_SZ_: kind = ZTRegValueKind::eString; break;
    case REG_MULTI_SZ_: kind = ZTRegValueKind::eMultiString; break;
    case REG_DWORD_:
    case REG_QWORD_: kind = ZTRegValueKind::eNumber; break;
    case REG_BINARY_: kind = ZTRegValueKind::eBinary; break;
    default: return ZTError::eUnexpected;
  }
  return ZTError::eNoError;
}

ZTResult ZTClearEntry::readBytes(const ZTString& name, ZTMemBlock& out, uint32_t& type) {
  pal::RegKey key;
  uint32_t err = createKey(kReadMask, key);
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegCreateKeyEx", err);
  ZTMemBlock block;
  ZTResultCode grown = block.resize(kFirstBinaryGuess);
  if (grown != ZTError::eNoError) return grown;
  for (;;) {
    uint32_t size = block.size();
    err = key.queryValue(name.c_str(), &type, block.data(), &size);
    if (err == w32::ERROR_MORE_DATA_) {
      grown = block.resize(size);
      if (grown != ZTError::eNoError) return grown;
      continue;
    }
    if (err != w32::ERROR_SUCCESS_) return win32(u"RegQueryValueEx", err);
    block.resize(size);  // shrinking cannot fail
    break;
  }
  out = block;
  return ZTError::eNoError;
}

ZTResult ZTClearEntry::readBinary(const ZTString& name, ZTMemBlock& out, const ZTMemBlock& def) {
  uint32_t type = REG_NONE_;
  ZTResult r = readBytes(name, out, type);
  if (r.isError()) {
    out = def;
    return r;
  }
  return type == REG_BINARY_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eInvalidType);
}

template <typename T>
ZTResult ZTClearEntry::readNumber(const ZTString& name, T& out, T def, uint32_t type1, uint32_t type2) {
  pal::RegKey key;
  uint32_t err = openKey(kReadMask, key);
  if (err != w32::ERROR_SUCCESS_) {
    out = def;
    return win32(u"RegOpenKeyEx", err);
  }
  T value = 0;
  uint32_t type = REG_NONE_;
  uint32_t size = sizeof(value);
  err = key.queryValue(name.c_str(), &type, &value, &size);
  if (err != w32::ERROR_SUCCESS_) {
    out = def;
    return win32(u"RegQueryValueEx", err);
  }
  out = value;  // a big-endian value is taken as stored
  return type == type1 || type == type2 ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eInvalidType);
}

ZTResult ZTClearEntry::readQWORD(const ZTString& name, uint64_t& out, uint64_t def) {
  return readNumber<uint64_t>(name, out, def, REG_QWORD_, REG_QWORD_);
}

ZTResult ZTClearEntry::readDWORD(const ZTString& name, uint32_t& out, uint32_t def) {
  return readNumber<uint32_t>(name, out, def, REG_DWORD_, REG_DWORD_BIG_ENDIAN_);
}

ZTResult ZTClearEntry::readMultiString(const ZTString& name, ZTRegMultiString& out, const ZTRegMultiString& def) {
  uint32_t type = REG_NONE_;
  ZTMemBlock bytes;
  ZTResult r = readBytes(name, bytes, type);
  if (r.isError()) {
    out = def;
    return r;
  }
  if (type != REG_MULTI_SZ_) return ZTError::eInvalidType;
  r = out.set(bytes);
  if (r.isError()) return ztResultAt(r, ZT_ENTRY_HERE);
  return ZTError::eNoError;
}

ZTResult ZTClearEntry::readString(const ZTString& name, ZTString& out, const char16_t* def) {
  pal::RegKey key;
  uint32_t err = openKey(kReadMask, key);
  if (err != w32::ERROR_SUCCESS_) {
    out = def != nullptr ? def : u"";
    return win32(u"RegOpenKeyEx", err);
  }
  uint32_t type = REG_NONE_;
  uint32_t size = 0;
  err = key.queryValue(name.c_str(), &type, nullptr, &size);
  if (err == w32::ERROR_SUCCESS_ || err == w32::ERROR_MORE_DATA_) {
    const int32_t units = static_cast<int32_t>(size / 2);
    char16_t* buffer = out.getWritableBuffer(units + 1);
    if (buffer == nullptr || out.capacity() < units + 1) {
      out = def != nullptr ? def : u"";
      return ZTError::eNoMemory;
    }
    uint32_t room = static_cast<uint32_t>(units + 1) * 2;
    err = key.queryValue(name.c_str(), &type, buffer, &room);
    if (err == w32::ERROR_SUCCESS_) {
      buffer[units] = 0;
      out.releaseBuffer(-1);  // up to the first zero: a multi-string gives its first string
    } else {
      buffer[0] = 0;
      out.releaseBuffer(0);
    }
  }
  if (err != w32::ERROR_SUCCESS_) {
    out = def != nullptr ? def : u"";
    return win32(u"RegQueryValueEx", err);
  }
  return type == REG_SZ_ || type == REG_EXPAND_SZ_ || type == REG_MULTI_SZ_ ? ZTResult(ZTError::eNoError)
                                                                           : ZTResult(ZTError::eInvalidType);
}

ZTResult ZTClearEntry::writeValue(const ZTString& name, uint32_t type, const void* data, uint32_t size) {
  pal::RegKey key;
  uint32_t err = createKey(kWriteMask, key);
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegCreateKeyEx", err);
  err = key.setValue(name.c_str(), type, data, size);
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegSetValueEx", err);
  return ZTError::eNoError;
}

ZTResult ZTClearEntry::writeBinary(const ZTString& name, const ZTMemBlock& value) {
  warnIfLarge(value.size());
  return writeValue(name, REG_BINARY_, value.size() ? value.data() : nullptr, value.size());
}

ZTResult ZTClearEntry::writeQWORD(const ZTString& name, uint64_t value) {
  return writeValue(name, REG_QWORD_, &value, sizeof(value));
}

ZTResult ZTClearEntry::writeDWORD(const ZTString& name, uint32_t value) {
  return writeValue(name, REG_DWORD_, &value, sizeof(value));
}

ZTResult ZTClearEntry::writeMultiString(const ZTString& name, const ZTRegMultiString& value) {
  ZTMemBlock bytes;
  ZTResult r = value.get(bytes);
  if (r.isError()) return ztResultAt(r, ZT_ENTRY_HERE);
  warnIfLarge(bytes.size());
  return writeValue(name, REG_MULTI_SZ_, bytes.data(), bytes.size());
}

ZTResult ZTClearEntry::writeString(const ZTString& name, const char16_t* value) {
  if (value == nullptr) {
    ztAssertFailed(u"%s", ZT_ENTRY_LOC, u"val cannot be NULL");
    return ZTError::eNullPointer;
  }
  const std::u16string_view text(value);
  const uint32_t size = static_cast<uint32_t>(text.size() * 2 + 2);
  warnIfLarge(size);
  return writeValue(name, REG_SZ_, value, size);
}

ZTResult ZTClearEntry::deleteValue(const ZTString& name) {
  pal::RegKey key;
  uint32_t err = openKey(kReadWriteMask, key);
  if (err == w32::ERROR_FILE_NOT_FOUND_) return ZTError::eNoError;
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegOpenKeyEx", err);
  err = key.deleteValue(name.c_str());
  if (err == w32::ERROR_SUCCESS_ || err == w32::ERROR_FILE_NOT_FOUND_) return ZTError::eNoError;
  return win32(u"RegDeleteValue", err);
}

ZTResult ZTClearEntry::enumSubKeys(std::vector<ZTString>& names) {
  names.clear();
  pal::RegKey key;
  uint32_t err = openKey(kReadMask, key);
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegOpenKeyEx", err);
  pal::RegKeyInfo info;
  err = key.queryInfo(info);
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegQueryInfoKey", err);
  std::u16string buffer(info.maxSubKeyLen + 1, u'\0');
  for (uint32_t index = 0;; ++index) {
    uint32_t len = static_cast<uint32_t>(buffer.size());
    err = key.enumKey(index, buffer.data(), &len);
    if (err != w32::ERROR_SUCCESS_) break;
    ZTString name;
    name.assign(buffer.data(), static_cast<int32_t>(len));
    names.push_back(name);
  }
  if (err == w32::ERROR_NO_MORE_ITEMS_) return ZTError::eNoError;
  return win32(u"RegEnumKeyEx", err);
}

ZTResult ZTClearEntry::enumValueNames(std::vector<ZTString>& names) {
  names.clear();
  pal::RegKey key;
  uint32_t err = openKey(kReadMask, key);
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegOpenKeyEx", err);
  pal::RegKeyInfo info;
  err = key.queryInfo(info);
  if (err != w32::ERROR_SUCCESS_) return win32(u"RegQueryInfoKey", err);
  std::u16string buffer(info.maxValueNameLen + 1, u'\0');
  for (uint32_t index = 0;; ++index) {
    uint32_t len = static_cast<uint32_t>(buffer.size());
    err = key.enumValue(index, buffer.data(), &len, nullptr, nullptr, nullptr);
    if (err != w32::ERROR_SUCCESS_) break;
    ZTString name;
    name.assign(buffer.data(), static_cast<int32_t>(len));
    names.push_back(name);
  }
  if (err == w32::ERROR_NO_MORE_ITEMS_) return ZTError::eNoError;
  return win32(u"RegEnumValue", err);
}

ZTRegistryEntry* ztNewMachineClearEntry(const ZTString& path) {
  return new ZTClearEntry(path, pal::RegRoot::LocalMachine, 0);
}

ZTRegistryEntry* ztNewClearEntry(const ZTString& path) { return new ZTClearEntry(path, pal::RegRoot::CurrentUser, 0); }
