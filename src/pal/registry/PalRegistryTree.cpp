// The key tree inside a hive: stored names, walking paths, the change log, and resolving a
// handle to where an operation starts.
#include "pal/registry/PalRegistryInternal.h"

#include "pal/clock/PalClock.h"
#include "pal/text/PalText.h"

namespace pal {

using namespace win32;
using namespace reg;
using namespace regstore;

namespace {

// The change log keeps this many recent entries; a watch that falls further behind just reports.
constexpr int64_t kChangesKept = 10000;

// Any one of these rights makes grantedAccess() refuse a request on a read-only hive.
constexpr uint32_t kWriteRights = KEY_SET_VALUE_ | KEY_CREATE_SUB_KEY_ | KEY_CREATE_LINK_ | DELETE_ | WRITE_DAC_ |
                                  WRITE_OWNER_;

}  // namespace

namespace regstore {

std::string nameBlob(std::u16string_view s) {
  std::string b(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    b[2 * i] = static_cast<char>(s[i] & 0xFF);
    b[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return b;
}

// High byte first matters because SQLite compares blobs byte by byte: U+00FF becomes 00 FF and
// sorts before U+0100, 01 00. Low byte first would reverse the two. Lookups match on this form,
// which makes them case-insensitive, and kEnumKey sorts by it.
std::string foldBlob(std::u16string_view s) {
  std::string b(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = toUpperUnit(s[i]);
    b[2 * i] = static_cast<char>(u >> 8);
    b[2 * i + 1] = static_cast<char>(u & 0xFF);
  }
  return b;
}

std::u16string nameFromBlob(const void* p, int bytes) {
  // An odd last byte is dropped. With zero bytes `p` is never read, so the null that SQLite
  // returns for an empty blob is fine.
  std::u16string s(static_cast<size_t>(bytes) / 2, u'\0');
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  return s;
}

namespace {

const std::string& softwareFold() {
  static const std::string f = foldBlob(u"SOFTWARE");
  return f;
}
const std::string& wowFold() {
  static const std::string f = foldBlob(u"WOW6432Node");
  return f;
}

}  // namespace

// Splits a path at '\', dropping empty components.
uint32_t splitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) {
      // Pieces found before the overlong one stay in `parts`, so its content means nothing after
      // an error.
      if (end - start > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER_;
      parts.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS_;
}

namespace {

bool keyExists(Conn& c, int64_t id, uint32_t& err) {
  Query q(c, kKeyExists);
  const int rc = q.i64(1, id).step();
  // No row is an answer, not an error; `err` is set only when the query itself failed, so callers
  // must look at it before trusting a false result.
  err = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS_ : errorFromSqlite(rc);
  return rc == SQLITE_ROW;
}

}  // namespace

// ERROR_SUCCESS_, or ERROR_KEY_DELETED_ when the key's row is gone.
uint32_t checkKey(Conn& c, int64_t id) {
  uint32_t err;
  const bool found = keyExists(c, id, err);
  if (err != ERROR_SUCCESS_) return err;
  return found ? ERROR_SUCCESS_ : ERROR_KEY_DELETED_;
}

// Logs a change inside the current write transaction and prunes the log now and then.
uint32_t logChange(Conn& c, int64_t key, uint32_t kind) {
  {
    Query q(c, kInsertChange);
    if (uint32_t e = q.i64(1, key).i64(2, kind).run()) return e;
  }
  // The new row's id serves as its seq, so it must be read before any other insert on this
  // connection.
  const int64_t seq = sqlite3_last_insert_rowid(c.db());
  // Pruning on every 256th entry spares the other writes a delete. The first prune comes at seq
  // 10240 and removes entries up to 240, leaving the latest 10000.
  if (seq % 256 == 0 && seq > kChangesKept) {
    Query q(c, kPruneChanges);
    return q.i64(1, seq - kChangesKept).run();
  }
  return ERROR_SUCCESS_;
}

uint32_t touchKey(Conn& c, int64_t id) {
  // An id without a row updates nothing and still returns success; callers that care use
  // checkKey() first.
  Query q(c, kTouchKey);
  return q.i64(1, id).i64(2, static_cast<int64_t>(systemFileTime())).run();
}

namespace {

// One step down by a folded name. With `create`, a missing child is made (the caller holds a
// write transaction) and `created` is set.
uint32_t stepDown(Conn& c, const Node& from, std::u16string_view name, const std::string& fold, bool create,
                  Node& to, bool& created) {
  {
    Query q(c, kChild);
    const int rc = q.i64(1, from.id).blob(2, fold).step();
    if (rc == SQLITE_ROW) {
      // Only a direct child of the machine root can be marked as the native SOFTWARE key; a key of
      // that name deeper down is not, since machineRoot is false for every node made here.
      to = Node{q.i64(0), false, from.machineRoot && fold == softwareFold()};
      return ERROR_SUCCESS_;
    }
    if (rc != SQLITE_DONE) return errorFromSqlite(rc);
  }
  if (!create) return ERROR_FILE_NOT_FOUND_;
  {
    Query q(c, kInsertKey);
    // Query binds blobs without copying, so `n` and `fold` must stay alive until run() returns.
    const std::string n = nameBlob(name);
    if (uint32_t e = q.i64(1, from.id).blob(2, n).blob(3, fold).i64(4, static_cast<int64_t>(systemFileTime())).run())
      return e;
  }
  // Taken before logChange(), whose own insert replaces the last rowid.
  to = Node{sqlite3_last_insert_rowid(c.db()), false, from.machineRoot && fold == softwareFold()};
  created = true;
  // The parent is touched and logged, not the new key, because it is the parent's list of subkeys
  // that changed.
  if (uint32_t e = touchKey(c, from.id)) return e;
  return logChange(c, from.id, kChangeName);
}

}  // namespace

// Finds the key at `parts` below `start`; with `create` (inside a write transaction) makes the
// missing ones. ERROR_KEY_DELETED_ when `start` itself is gone.
uint32_t walk(Conn& c, const Node& start, bool view32, const std::vector<std::u16string_view>& parts, bool create,
              Node& out, bool* createdAny) {
  bool created = false;
  // Creating below a deleted start would insert an orphan row, and an empty path takes no step
  // that would notice the deletion. Plain lookups skip this query and check the start only after a
  // miss.
  if (create || parts.empty()) {
    if (uint32_t e = checkKey(c, start.id)) return e;
  }
  Node cur = start;
  bool redirected = false;
  // In the 32-bit view, arriving at the native SOFTWARE key moves on to its WOW6432Node child,
  // which is made if `create` is set. That child is not marked native, so the move cannot repeat.
  auto redirect = [&]() -> uint32_t {
    if (!view32 || !cur.nativeSoftware) return ERROR_SUCCESS_;
    Node wow;
    if (uint32_t e = stepDown(c, cur, u"WOW6432Node", wowFold(), create, wow, created)) return e;
    cur = wow;
    redirected = true;
    return ERROR_SUCCESS_;
  };
  // The start itself may be the native SOFTWARE key, so it is redirected before the first part.
  uint32_t err = redirect();
  for (size_t i = 0; err == ERROR_SUCCESS_ && i < parts.size(); ++i) {
    const std::string fold = foldBlob(parts[i]);
    // A path that names WOW6432Node right after the redirection is already there, so the part is
    // skipped: in the 32-bit view SOFTWARE\WOW6432Node\X and SOFTWARE\X reach the same key. Only
    // one is skipped; a second one is an ordinary step.
    if (redirected && fold == wowFold()) {
      redirected = false;
      continue;
    }
    redirected = false;
    Node next;
    err = stepDown(c, cur, parts[i], fold, create, next, created);
    if (err == ERROR_SUCCESS_) {
      cur = next;
      err = redirect();
    }
  }
  if (err == ERROR_FILE_NOT_FOUND_ && !create) {
    // Tell a missing key from a start that was deleted under the caller.
    if (uint32_t e = checkKey(c, start.id)) return e;
  }
  if (err != ERROR_SUCCESS_) return err;
  // The outputs are written only on success. Keys made before a failure stay in the transaction
  // until the caller rolls it back.
  out = cur;
  if (createdAny != nullptr) *createdAny = created;
  return ERROR_SUCCESS_;
}

// Maps generic rights and MAXIMUM_ALLOWED to key rights, refusing write rights on a read-only
// hive.
uint32_t grantedAccess(uint32_t wanted, bool readOnly, uint32_t& granted) {
  uint32_t r = wanted & ~(kViewFlags | MAXIMUM_ALLOWED_ | GENERIC_READ_ | GENERIC_WRITE_ | GENERIC_EXECUTE_ |
                          GENERIC_ALL_);
  if (wanted & (GENERIC_READ_ | GENERIC_EXECUTE_)) r |= KEY_READ_;
  if (wanted & GENERIC_WRITE_) r |= KEY_WRITE_;
  if (wanted & GENERIC_ALL_) r |= KEY_ALL_ACCESS_;
  // Tested before MAXIMUM_ALLOWED is added, so on a read-only hive that flag alone yields
  // KEY_READ_, while GENERIC_WRITE_ or GENERIC_ALL_ is refused.
  if (readOnly && (r & kWriteRights) != 0) return ERROR_ACCESS_DENIED_;
  if (wanted & MAXIMUM_ALLOWED_) r |= readOnly ? KEY_READ_ : KEY_ALL_ACCESS_;
  granted = r;
  return ERROR_SUCCESS_;
}

namespace {

uint32_t viewOf(uint32_t flags, bool inherited, bool& view32) {
  // Asking for both views at once is an error; asking for neither keeps the handle's own view.
  if ((flags & kViewFlags) == kViewFlags) return ERROR_INVALID_PARAMETER_;
  view32 = (flags & KEY_WOW64_32KEY_) ? true : (flags & KEY_WOW64_64KEY_) ? false : inherited;
  return ERROR_SUCCESS_;
}

}  // namespace

}  // namespace regstore

// ---- resolving handles ----

uint32_t RegKeyAccess::locate(const RegKey& key, uint32_t viewFlags, std::vector<std::u16string_view>& parts,
                              Start& s) {
  if (key.kind_ == RegKey::Kind::Closed) return ERROR_INVALID_HANDLE_;
  if (uint32_t e = viewOf(viewFlags, key.view32_, s.view32)) return e;
  // An open key carries its hive, node and rights with it, so `parts` is left alone and all of it
  // remains to be walked.
  if (key.kind_ == RegKey::Kind::Key) {
    s.hive = key.hive_;
    s.node = Node{key.id_, key.machineRoot_, key.nativeSoftware_};
    s.access = key.access_;
    return ERROR_SUCCESS_;
  }
  s.access = KEY_ALL_ACCESS_;
  switch (key.root_) {
    case RegRoot::LocalMachine:
      s.hive = machineHive();
      s.node = Node{kMachineRootId, true, false};
      return ERROR_SUCCESS_;
    case RegRoot::ClassesRoot:
      s.hive = machineHive();
      s.node = Node{kMachineRootId, true, false};
      s.classesPrefix = true;
      return ERROR_SUCCESS_;
    case RegRoot::CurrentUser:
      s.hive = userHive();
      s.node = Node{kUserRootId, false, false};
      return ERROR_SUCCESS_;
    case RegRoot::Users:
      break;
  }
  // Success with a null `s.hive`: callers must test the hive before they lease a connection.
  if (parts.empty()) return ERROR_SUCCESS_;  // the Users root itself
  // Compared in folded form, so case does not matter. For .DEFAULT\Software the start becomes row
  // 2 of the machine hive, and only Software is left in `parts`.
  const std::string first = foldBlob(parts.front());
  if (first == foldBlob(u".DEFAULT")) {
    s.hive = machineHive();
    s.node = Node{kDefaultUserRootId, false, false};
  } else if (first == foldBlob(registryCurrentUserName())) {
    s.hive = userHive();
    s.node = Node{kUserRootId, false, false};
  } else {
    return ERROR_FILE_NOT_FOUND_;
  }
  parts.erase(parts.begin());
  return ERROR_SUCCESS_;
}

uint32_t RegKeyAccess::settle(Conn& c, Start& s) {
  if (!s.classesPrefix) return ERROR_SUCCESS_;
  static const std::vector<std::u16string_view> prefix{u"SOFTWARE", u"Classes"};
  Node n;
  // The walk follows the view, so in the 32-bit view it ends at SOFTWARE\WOW6432Node\Classes. It
  // creates nothing; a missing key gives ERROR_FILE_NOT_FOUND_.
  if (uint32_t e = walk(c, s.node, s.view32, prefix, false, n)) return e;
  s.node = n;
  // Cleared so that settling the same start again does not walk the prefix twice.
  s.classesPrefix = false;
  return ERROR_SUCCESS_;
}

uint32_t RegKeyAccess::self(const RegKey& key, Start& s, std::unique_ptr<Lease>& lease) {
  std::vector<std::u16string_view> none;
  if (uint32_t e = locate(key, 0, none, s)) return e;
  if (!s.hive) return ERROR_SUCCESS_;
  // The lease refers to the hive without owning it, so `s` must hold its hive until the lease is
  // gone.
  lease = std::make_unique<Lease>(*s.hive);
  // A failed lease has no connection, so conn() must not be called before this test.
  if (uint32_t e = lease->error()) return e;
  return settle(lease->conn(), s);
}

void RegKeyAccess::make(RegKey& out, const Start& s, const Node& n, uint32_t access) {
  RegKey k;
  k.kind_ = RegKey::Kind::Key;
  k.hive_ = s.hive;
  k.id_ = n.id;
  k.machineRoot_ = n.machineRoot;
  // The mark is kept for a handle in the 64-bit view, so that a later walk from it with
  // KEY_WOW64_32KEY_ still redirects.
  k.nativeSoftware_ = n.nativeSoftware && !s.view32;
  k.view32_ = s.view32;
  k.access_ = access;
  out = std::move(k);
}

void RegKeyAccess::setRoot(RegKey& k, RegRoot r) {
  // No hive or id is stored for a root; locate() picks them from root_ on each call.
  k.kind_ = RegKey::Kind::Root;
  k.root_ = r;
  k.access_ = KEY_ALL_ACCESS_;
}

}  // namespace pal
