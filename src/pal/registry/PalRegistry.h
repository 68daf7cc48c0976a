// The registry: a tree of keys holding typed values, shared by every process of the system.
//
// Storage. Two SQLite databases ("hives"):
//   machine  <root>/var/lib/tvq/registry/machine.db                       file 0644, folder 0755
//   user     <root>/home/<uid>/.config/tvq/registry/user.db                file 0600, folder 0700
// where <root> is $TVQ_SYSROOT when set and non-empty. Without it the machine hive lives at
// /var/lib/tvq/registry/machine.db and the user hive at $XDG_CONFIG_HOME/tvq/registry/user.db
// (when XDG_CONFIG_HOME is an absolute path) or ~/.config/tvq/registry/user.db ($HOME, else the
// password database). <uid> is the effective user id in decimal. Missing folders are created.
// Only root writes the machine hive: other users open it read-only (when it exists), and every
// write to it answers ERROR_ACCESS_DENIED; before root first writes it, they find no keys.
//
// Roots:
//   LocalMachine  the machine hive.
//   CurrentUser   the user hive of the effective user.
//   ClassesRoot   LocalMachine\SOFTWARE\Classes (not merged with the user's classes).
//   Users         a fixed list of two hives: ".DEFAULT" (kept in the machine database, so
//                 root-only like the rest of it) and "<uid>" (the CurrentUser hive under the
//                 effective uid in decimal). Nothing else is found below it; values, new keys
//                 and deletes directly at this level are refused with ERROR_ACCESS_DENIED.
// Hive roots themselves cannot be deleted (ERROR_ACCESS_DENIED).
//
// Views. In the 32-bit view (reg::KEY_WOW64_32KEY_) LocalMachine\SOFTWARE stands for its child
// SOFTWARE\WOW6432Node, so everything below SOFTWARE (ClassesRoot included) is a namespace of its
// own; the native view sees that node as an ordinary subkey named WOW6432Node. A WOW6432Node
// component right after the redirected SOFTWARE is skipped. The user hive is shared by both
// views. A call without a view flag uses the view of the key it starts from (native for roots).
//
// Names. Key paths use '\' between components; empty components (repeated, leading or trailing
// separators) are ignored, so an empty path names the starting key itself. A component may have
// at most reg::kMaxKeyNameLength units (ERROR_INVALID_PARAMETER beyond). Key and value names
// compare without case (each UTF-16 unit upper-cased by the simple Unicode mapping) and keep the
// spelling they were first created with. The value named "" is the key's default value; a null
// `const char16_t*` name means "" too.
//
// Values are stored as the writer gave them: a type number and raw bytes (strings are UTF-16LE
// bytes including whatever terminator the writer counted), so sizes read back are the sizes
// written and reading never converts.
//
// Results are Win32 error numbers (pal::win32). A handle to a key that was deleted (by this or
// another process) answers ERROR_KEY_DELETED on every use. Each change is one SQLite transaction
// (write-ahead log, waits for the write lock rather than failing), so concurrent writers in any
// number of threads and processes never lose a write. Keys and watches may be used from several
// threads at once, except that one RegistryWatch must not be waited on by two threads together.
// Keys stay usable in a child made by fork() (it opens connections of its own); watches do not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pal {

namespace reg {
// Value types.
inline constexpr uint32_t REG_NONE_ = 0;
inline constexpr uint32_t REG_SZ_ = 1;
inline constexpr uint32_t REG_EXPAND_SZ_ = 2;
inline constexpr uint32_t REG_BINARY_ = 3;
inline constexpr uint32_t REG_DWORD_ = 4;
inline constexpr uint32_t REG_DWORD_BIG_ENDIAN_ = 5;
inline constexpr uint32_t REG_LINK_ = 6;
inline constexpr uint32_t REG_MULTI_SZ_ = 7;
inline constexpr uint32_t REG_QWORD_ = 11;

// Access rights of a key handle.
inline constexpr uint32_t KEY_QUERY_VALUE_ = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE_ = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY_ = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS_ = 0x0008;
inline constexpr uint32_t KEY_NOTIFY_ = 0x0010;
inline constexpr uint32_t KEY_CREATE_LINK_ = 0x0020;
inline constexpr uint32_t KEY_WOW64_64KEY_ = 0x0100;
inline constexpr uint32_t KEY_WOW64_32KEY_ = 0x0200;
inline constexpr uint32_t DELETE_ = 0x00010000;
inline constexpr uint32_t READ_CONTROL_ = 0x00020000;
inline constexpr uint32_t WRITE_DAC_ = 0x00040000;
inline constexpr uint32_t WRITE_OWNER_ = 0x00080000;
inline constexpr uint32_t KEY_READ_ = 0x20019;
inline constexpr uint32_t KEY_WRITE_ = 0x20006;
inline constexpr uint32_t KEY_EXECUTE_ = 0x20019;
inline constexpr uint32_t KEY_ALL_ACCESS_ = 0xF003F;
inline constexpr uint32_t MAXIMUM_ALLOWED_ = 0x02000000;
inline constexpr uint32_t GENERIC_ALL_ = 0x10000000;
inline constexpr uint32_t GENERIC_EXECUTE_ = 0x20000000;
inline constexpr uint32_t GENERIC_WRITE_ = 0x40000000;
inline constexpr uint32_t GENERIC_READ_ = 0x80000000;

// What a create did.
inline constexpr uint32_t REG_CREATED_NEW_KEY_ = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY_ = 2;

// What a watch reports.
inline constexpr uint32_t REG_NOTIFY_CHANGE_NAME_ = 0x1;      // a subkey created or deleted
inline constexpr uint32_t REG_NOTIFY_CHANGE_ATTRIBUTES_ = 0x2;  // accepted; nothing reports it
inline constexpr uint32_t REG_NOTIFY_CHANGE_LAST_SET_ = 0x4;  // a value set or deleted
inline constexpr uint32_t REG_NOTIFY_CHANGE_SECURITY_ = 0x8;    // accepted; nothing reports it

inline constexpr uint32_t kMaxKeyNameLength = 255;
}  // namespace reg

enum class RegRoot : uint8_t { ClassesRoot, CurrentUser, LocalMachine, Users };

// A key path or value name; a null pointer reads as "".
class RegName {
 public:
  RegName(const char16_t* s) : view_(s != nullptr ? std::u16string_view(s) : std::u16string_view()) {}
  RegName(std::u16string_view s) : view_(s) {}
  RegName(const std::u16string& s) : view_(s) {}
  std::u16string_view view() const { return view_; }

 private:
  std::u16string_view view_;
};

struct RegKeyInfo {
  uint32_t subKeys = 0;
  uint32_t maxSubKeyLen = 0;     // units, without a terminator
  uint32_t values = 0;
  uint32_t maxValueNameLen = 0;  // units, without a terminator
  uint32_t maxValueLen = 0;      // bytes
  uint64_t lastWriteTime = 0;    // FILETIME units; moves with value and subkey changes
};

namespace detail {
class Hive;
}

// An open key, closed when destroyed. Moving leaves the source closed.
class RegKey {
 public:
  RegKey() = default;
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  // A handle to a root with all rights; it always exists and resolves its hive on each use.
  static RegKey predefined(RegRoot root);

  // Shorthands for predefined(root).openSubKey / createSubKey / deleteSubKey.
  static uint32_t open(RegRoot root, RegName subKey, uint32_t access, RegKey& out);
  static uint32_t create(RegRoot root, RegName subKey, uint32_t access, RegKey& out,
                         uint32_t* disposition = nullptr);
  static uint32_t deleteKey(RegRoot root, RegName subKey, uint32_t viewFlags = 0);

  bool isOpen() const { return kind_ != Kind::Closed; }
  void close();
  // The rights granted (generic rights mapped to key rights).
  uint32_t access() const { return access_; }

  // Opens an existing key below this one. `access` holds the rights wanted and at most one view
  // flag (both: ERROR_INVALID_PARAMETER). ERROR_FILE_NOT_FOUND when the key does not exist;
  // ERROR_ACCESS_DENIED when write rights are asked of the machine hive by a non-root process.
  // On failure `out` is closed. `out` may be this key.
  uint32_t openSubKey(RegName subKey, uint32_t access, RegKey& out) const;
  // Opens the key, creating it and any missing parents first. Creating needs
  // KEY_CREATE_SUB_KEY on this handle (opening an existing key does not). `disposition` receives
  // REG_CREATED_NEW_KEY_ or REG_OPENED_EXISTING_KEY_.
  uint32_t createSubKey(RegName subKey, uint32_t access, RegKey& out, uint32_t* disposition = nullptr) const;
  // Deletes a key below this one (this key itself for an empty path) with its values. A key that
  // has subkeys is refused with ERROR_ACCESS_DENIED. `viewFlags` may hold one view flag; other
  // bits are ignored. Needs no particular right on this handle.
  uint32_t deleteSubKey(RegName subKey, uint32_t viewFlags = 0) const;

  // Reads a value; needs KEY_QUERY_VALUE. `type`, `data` and `size` may each be null, except
  // that `data` needs `size` (ERROR_INVALID_PARAMETER). *size is the buffer size in bytes on
  // entry and the value's size on return. Without `data` the call answers the size and type
  // only. A buffer smaller than the value gives ERROR_MORE_DATA with the size needed (what the
  // buffer then holds is undefined). A missing value gives ERROR_FILE_NOT_FOUND and leaves
  // type and size alone.
  uint32_t queryValue(RegName name, uint32_t* type, void* data, uint32_t* size) const;
  // Stores `size` bytes as given; needs KEY_SET_VALUE. `data` may be null only when `size` is 0.
  uint32_t setValue(RegName name, uint32_t type, const void* data, uint32_t size) const;
  // Needs KEY_SET_VALUE; ERROR_FILE_NOT_FOUND when there is no such value.
  uint32_t deleteValue(RegName name) const;
  // Needs KEY_QUERY_VALUE.
  uint32_t queryInfo(RegKeyInfo& info) const;

  // The subkey at `index` in the order of their upper-cased names; needs
  // KEY_ENUMERATE_SUB_KEYS. *nameLen is the buffer size in units on entry, room for the
  // terminator included, and the name's length without it on return. A buffer too small for
  // name and terminator gives ERROR_MORE_DATA and *nameLen set to the name's length.
  // ERROR_NO_MORE_ITEMS past the end.
  uint32_t enumKey(uint32_t index, char16_t* name, uint32_t* nameLen) const;
  // The value at `index` in the order the values were first created; needs KEY_QUERY_VALUE.
  // Name buffer as for enumKey; type/data/size as for queryValue (a small data buffer gives
  // ERROR_MORE_DATA with the name filled in and *dataSize set to the size needed).
  uint32_t enumValue(uint32_t index, char16_t* name, uint32_t* nameLen, uint32_t* type, void* data,
                     uint32_t* dataSize) const;

 private:
  friend class RegistryWatch;
  friend struct RegKeyAccess;
  enum class Kind : uint8_t { Closed, Key, Root };

  std::shared_ptr<detail::Hive> hive_;
  int64_t id_ = 0;
  uint32_t access_ = 0;
  Kind kind_ = Kind::Closed;
  RegRoot root_ = RegRoot::LocalMachine;
  bool view32_ = false;
  bool machineRoot_ = false;     // the machine hive's root
  bool nativeSoftware_ = false;  // the machine hive's SOFTWARE as seen by the native view
};

// Watches a key (and, when asked, everything below it) for changes made by any thread or
// process. Reports changes committed after the watch was made. The database is looked at when
// changed() is called and, inside wait(), every kPollMillis, so a change is seen within about
// that time after its commit.
class RegistryWatch {
 public:
  static constexpr uint32_t kPollMillis = 10;
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  RegistryWatch();
  RegistryWatch(RegistryWatch&&) noexcept;
  RegistryWatch& operator=(RegistryWatch&&) noexcept;
  ~RegistryWatch();

  // Needs KEY_NOTIFY on `key`. `filter` is a set of REG_NOTIFY_CHANGE_* bits; the key's own
  // deletion is reported whatever the filter. The Users root cannot be watched
  // (ERROR_INVALID_PARAMETER).
  static uint32_t watch(const RegKey& key, bool subtree, uint32_t filter, RegistryWatch& out);

  bool isActive() const { return state_ != nullptr; }
  // True when a matching change was committed since the watch was made or since the last call
  // that answered true; answering true starts a new round. False on an inactive watch.
  bool changed();
  // Blocks until changed() answers true (true) or `timeoutMs` passes (false).
  bool wait(uint32_t timeoutMs);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Where the hives are stored for the current environment.
std::string registryMachineDatabasePath();
std::string registryUserDatabasePath();
// The name of the current user's hive under the Users root (the effective uid in decimal).
std::u16string registryCurrentUserName();
// Forgets the hive databases opened so far, so that the next use of a root reads TVQ_SYSROOT,
// XDG_CONFIG_HOME and HOME again. Keys and watches already open keep their database.
void reloadRegistryLocations();

}  // namespace pal
