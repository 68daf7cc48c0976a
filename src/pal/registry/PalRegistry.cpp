// Key handles and their operations: open, create, delete, values, information, enumeration.
#include "pal/registry/PalRegistry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pal/registry/PalRegistryInternal.h"

namespace pal {

using namespace win32;
using namespace reg;
using namespace regstore;

namespace {

// Copies a name with its terminator into an enumeration buffer.
uint32_t putName(const std::u16string& n, char16_t* buf, uint32_t* len) {
  // Room is needed for the name and its terminator. ".DEFAULT" has 8 units, so *len must be at
  // least 9. With 8 the call fails and sets *len to 8, and a caller that retries has to add one
  // for the terminator.
  if (n.size() + 1 > *len) {
    *len = static_cast<uint32_t>(n.size());
    return ERROR_MORE_DATA_;
  }
  std::copy(n.begin(), n.end(), buf);
  buf[n.size()] = u'\0';
  *len = static_cast<uint32_t>(n.size());
  return ERROR_SUCCESS_;
}

// Hands raw value bytes to a queryValue-style caller.
uint32_t putData(uint32_t valueType, const void* bytes, uint32_t n, uint32_t* type, void* data, uint32_t* size) {
  // The type is handed out before the size is checked, so a caller that gets ERROR_MORE_DATA_
  // still learns it.
  if (type != nullptr) *type = valueType;
  if (data == nullptr) {
    if (size != nullptr) *size = n;
    return ERROR_SUCCESS_;
  }
  // `size` is not null here, because queryValue and enumValue refuse `data` without it. With room
  // for 4 bytes and a value of 10, *size becomes 10 and the buffer is left untouched.
  const uint32_t room = *size;
  *size = n;
  if (room < n) return ERROR_MORE_DATA_;
  // SQLite gives a null pointer for an empty blob, and memcpy must not get one even for zero
  // bytes.
  if (n != 0) std::memcpy(data, bytes, n);
  return ERROR_SUCCESS_;
}

// A read-only hive without a database yet refuses writes rather than reporting missing keys.
uint32_t writeRefusal(const RegKeyAccess::Start& s, uint32_t err) {
  return err == ERROR_FILE_NOT_FOUND_ && s.hive && s.hive->readOnly() ? ERROR_ACCESS_DENIED_ : err;
}

}  // namespace

// ---- RegKey ----

RegKey::RegKey(RegKey&& other) noexcept { *this = std::move(other); }

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  // Without this test a self-move would end in close() and lose the key.
  if (this != &other) {
    hive_ = std::move(other.hive_);
    id_ = other.id_;
    access_ = other.access_;
    kind_ = other.kind_;
    root_ = other.root_;
    view32_ = other.view32_;
    machineRoot_ = other.machineRoot_;
    nativeSoftware_ = other.nativeSoftware_;
    // A move only copies the plain members, so the source has to be closed explicitly or it would
    // still report itself open.
    other.close();
  }
  return *this;
}

RegKey::~RegKey() = default;

void RegKey::close() {
  // Drops only this key's share. The hive and its idle connections live on while the location
  // table or another key holds them.
  hive_.reset();
  id_ = 0;
  access_ = 0;
  kind_ = Kind::Closed;
  view32_ = machineRoot_ = nativeSoftware_ = false;
}

RegKey RegKey::predefined(RegRoot root) {
  RegKey k;
  RegKeyAccess::setRoot(k, root);
  return k;
}

uint32_t RegKey::open(RegRoot root, RegName subKey, uint32_t access, RegKey& out) {
  return predefined(root).openSubKey(subKey, access, out);
}

uint32_t RegKey::create(RegRoot root, RegName subKey, uint32_t access, RegKey& out, uint32_t* disposition) {
  return predefined(root).createSubKey(subKey, access, out, disposition);
}

uint32_t RegKey::deleteKey(RegRoot root, RegName subKey, uint32_t viewFlags) {
  return predefined(root).deleteSubKey(subKey, viewFlags);
}

// Resolves the path inside the lambda and builds the new handle in `result`, so each early return
// leaves `result` closed and the starting key unchanged until the work is done.
uint32_t RegKey::openSubKey(RegName subKey, uint32_t access, RegKey& out) const {
  RegKey result;
  const uint32_t err = [&]() -> uint32_t {
    std::vector<std::u16string_view> parts;
    if (uint32_t e = splitPath(subKey.view(), parts)) return e;
    RegKeyAccess::Start s;
    if (uint32_t e = RegKeyAccess::locate(*this, access, parts, s)) return e;
    // No hive means the path ended at the Users root itself, a level without a database, so there
    // is nothing to lease or walk.
    if (!s.hive) {
      RegKeyAccess::setRoot(result, RegRoot::Users);
      return ERROR_SUCCESS_;
    }
    uint32_t granted = 0;
    // Rights are settled before the key is looked up: asking for write access to a missing key in
    // a read-only hive gives ERROR_ACCESS_DENIED_, not ERROR_FILE_NOT_FOUND_.
    if (uint32_t e = grantedAccess(access, s.hive->readOnly(), granted)) return e;
    // Opening must not create the database: a process that only reads its settings leaves none.
    if (!parts.empty() && !s.hive->stored()) return ERROR_FILE_NOT_FOUND_;
    Lease lease(*s.hive);
    if (uint32_t e = lease.error()) return e;
    // Keeps settle and walk on one state of the database while other processes write. Declared
    // after the lease, it is destroyed first, before the connection is given up.
    ReadTxn snapshot(lease.conn());
    if (uint32_t e = RegKeyAccess::settle(lease.conn(), s)) return e;
    Node n;
    if (uint32_t e = walk(lease.conn(), s.node, s.view32, parts, false, n)) return e;
    RegKeyAccess::make(result, s, n, granted);
    return ERROR_SUCCESS_;
  }();
  // Assigned last because `out` may be this very key. After a failure `result` is still closed,
  // which closes `out` too.
  out = std::move(result);
  return err;
}

// Looks for the key with a plain read first and takes the write lock only when it is missing.
// Opening an existing key therefore never waits for a writer, and works on a read-only hive or
// without the right to create.
uint32_t RegKey::createSubKey(RegName subKey, uint32_t access, RegKey& out, uint32_t* disposition) const {
  RegKey result;
  uint32_t disp = REG_OPENED_EXISTING_KEY_;
  const uint32_t err = [&]() -> uint32_t {
    std::vector<std::u16string_view> parts;
    if (uint32_t e = splitPath(subKey.view(), parts)) return e;
    const bool usersLevel = RegKeyAccess::isUsersRoot(*this);
    RegKeyAccess::Start s;
    const uint32_t located = RegKeyAccess::locate(*this, access, parts, s);
    // No new hives appear under the Users root.
    if (located == ERROR_FILE_NOT_FOUND_ && usersLevel) return ERROR_ACCESS_DENIED_;
    if (located != ERROR_SUCCESS_) return located;
    if (!s.hive) {
      RegKeyAccess::setRoot(result, RegRoot::Users);
      return ERROR_SUCCESS_;
    }
    uint32_t granted = 0;
    if (uint32_t e = grantedAccess(access, s.hive->readOnly(), granted)) return e;
    Lease lease(*s.hive);
    // A read-only hive that has no database yet cannot gain a key, so the missing database is
    // reported as a refusal.
    if (uint32_t e = lease.error()) return (e == ERROR_FILE_NOT_FOUND_ ? ERROR_ACCESS_DENIED_ : e);
    Conn& c = lease.conn();
    ReadTxn snapshot(c);
    if (uint32_t e = RegKeyAccess::settle(c, s)) return e;
    Node n;
    const uint32_t found = walk(c, s.node, s.view32, parts, false, n);
    // The read has to end before the write begins, as SQLite does not nest transactions on one
    // connection.
    snapshot.end();
    if (found == ERROR_SUCCESS_) {
      RegKeyAccess::make(result, s, n, granted);
      return ERROR_SUCCESS_;
    }
    // Only a missing key leads on to creation; another error, such as a failed read, must not be
    // taken for absence.
    if (found != ERROR_FILE_NOT_FOUND_) return found;
    // Tests the rights of the starting handle, not those asked for the new one in `access`.
    if ((s.access & KEY_CREATE_SUB_KEY_) == 0 || s.hive->readOnly()) return ERROR_ACCESS_DENIED_;
    WriteTxn txn(c);
    if (uint32_t e = txn.error()) return e;
    bool created = false;
    // Walks again under the write lock, since another process may have created the key after the
    // first look. `created` then stays false and the caller is told REG_OPENED_EXISTING_KEY_.
    // Missing parents are made in the same transaction, so a failure does not leave half a path.
    if (uint32_t e = walk(c, s.node, s.view32, parts, true, n, &created)) return e;
    if (uint32_t e = txn.commit()) return e;
    if (created) disp = REG_CREATED_NEW_KEY_;
    RegKeyAccess::make(result, s, n, granted);
    return ERROR_SUCCESS_;
  }();
  out = std::move(result);
  // On failure *disposition keeps whatever the caller had in it.
  if (err == ERROR_SUCCESS_ && disposition != nullptr) *disposition = disp;
  return err;
}

// Checks first under a read snapshot, then repeats the lookup and does all the changes in one
// write transaction. Only the second lookup decides which row goes.
uint32_t RegKey::deleteSubKey(RegName subKey, uint32_t viewFlags) const {
  std::vector<std::u16string_view> parts;
  if (uint32_t e = splitPath(subKey.view(), parts)) return e;
  const bool usersLevel = RegKeyAccess::isUsersRoot(*this);
  RegKeyAccess::Start s;
  if (uint32_t e = RegKeyAccess::locate(*this, viewFlags & kViewFlags, parts, s)) return e;
  // Starting from Users, a hive is found only through a path component. If none is left after
  // that, the path named a hive root such as ".DEFAULT", which must stay.
  if (!s.hive || (usersLevel && parts.empty())) return ERROR_ACCESS_DENIED_;
  Lease lease(*s.hive);
  if (uint32_t e = lease.error()) return e;
  Conn& c = lease.conn();
  {
    ReadTxn snapshot(c);
    if (uint32_t e = RegKeyAccess::settle(c, s)) return e;
    Node n;
    if (uint32_t e = walk(c, s.node, s.view32, parts, false, n)) return e;
  }
  // Comes after the lookup so that a missing key in a read-only hive is reported as missing rather
  // than as refused.
  if (s.hive->readOnly()) return ERROR_ACCESS_DENIED_;
  WriteTxn txn(c);
  if (uint32_t e = txn.error()) return e;
  Node n;
  // Look again inside the transaction: another writer may have changed things meanwhile.
  if (uint32_t e = walk(c, s.node, s.view32, parts, false, n)) return e;
  {
    Query q(c, kHasChildren);
    const int rc = q.i64(1, n.id).step();
    // Deleting a key with children would leave rows whose parent id leads nowhere.
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED_;
    if (rc != SQLITE_DONE) return errorFromSqlite(rc);
  }
  int64_t parent = 0;
  {
    Query q(c, kKeyParent);
    const int rc = q.i64(1, n.id).step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED_;
    if (rc != SQLITE_ROW) return errorFromSqlite(rc);
    parent = q.i64(0);
  }
  // Hive roots (parent 0) stay.
  if (parent == 0) return ERROR_ACCESS_DENIED_;
  // Logged while the key's row is still there, since a change entry carries the ids of the key and
  // its ancestors.
  if (uint32_t e = logChange(c, n.id, kChangeDeleted)) return e;
  {
    // The vals table has no foreign key to keys, so the values would outlive the key if they were
    // not removed here.
    Query q(c, kDeleteKeyValues);
    if (uint32_t e = q.i64(1, n.id).run()) return e;
  }
  {
    Query q(c, kDeleteKeyRow);
    if (uint32_t e = q.i64(1, n.id).run()) return e;
  }
  // The parent has lost a subkey: its write time moves, and it gets a name change of its own next
  // to the deletion logged for the key.
  if (uint32_t e = touchKey(c, parent)) return e;
  if (uint32_t e = logChange(c, parent, kChangeName)) return e;
  return txn.commit();
}

uint32_t RegKey::queryValue(RegName name, uint32_t* type, void* data, uint32_t* size) const {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER_;
  RegKeyAccess::Start s;
  std::unique_ptr<Lease> lease;
  if (uint32_t e = RegKeyAccess::self(*this, s, lease)) return e;
  if ((s.access & KEY_QUERY_VALUE_) == 0) return ERROR_ACCESS_DENIED_;
  // The Users level has no values and no database behind it, so this return must come before
  // `lease` is used.
  if (!s.hive) return ERROR_FILE_NOT_FOUND_;
  Query q(lease->conn(), kQueryValue);
  const int rc = q.i64(1, s.node.id).blob(2, foldBlob(name.view())).step();
  // One query tells two cases apart: no row at all means the key is gone, while a row with a null
  // type means the key exists without this value.
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED_;
  if (rc != SQLITE_ROW) return errorFromSqlite(rc);
  if (q.isNull(0)) return ERROR_FILE_NOT_FOUND_;
  // The blob belongs to the statement, so it is copied out while `q` is still alive.
  return putData(static_cast<uint32_t>(q.i64(0)), q.blob(1), q.bytes(1), type, data, size);
}

uint32_t RegKey::setValue(RegName name, uint32_t type, const void* data, uint32_t size) const {
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER_;
  RegKeyAccess::Start s;
  std::unique_ptr<Lease> lease;
  if (uint32_t e = RegKeyAccess::self(*this, s, lease)) return writeRefusal(s, e);
  if ((s.access & KEY_SET_VALUE_) == 0 || !s.hive || s.hive->readOnly()) return ERROR_ACCESS_DENIED_;
  Conn& c = lease->conn();
  WriteTxn txn(c);
  if (uint32_t e = txn.error()) return e;
  // Must run inside the transaction. Nothing in the schema stops a value from being stored under a
  // key that another process has just deleted.
  if (uint32_t e = checkKey(c, s.node.id)) return e;
  {
    Query q(c, kUpsertValue);
    const std::string n = nameBlob(name.view()), f = foldBlob(name.view());
    // Rows are unique by key and folded name, so setting "PATH" after "Path" replaces that value
    // instead of adding a second one.
    if (uint32_t e = q.i64(1, s.node.id).blob(2, n).blob(3, f).i64(4, type).blob(5, data, size).run()) return e;
  }
  if (uint32_t e = touchKey(c, s.node.id)) return e;
  if (uint32_t e = logChange(c, s.node.id, kChangeLastSet)) return e;
  // The value, the key's write time and the change entry become visible together, or not at all.
  return txn.commit();
}

uint32_t RegKey::deleteValue(RegName name) const {
  RegKeyAccess::Start s;
  std::unique_ptr<Lease> lease;
  if (uint32_t e = RegKeyAccess::self(*this, s, lease)) return writeRefusal(s, e);
  if ((s.access & KEY_SET_VALUE_) == 0 || !s.hive || s.hive->readOnly()) return ERROR_ACCESS_DENIED_;
  Conn& c = lease->conn();
  WriteTxn txn(c);
  if (uint32_t e = txn.error()) return e;
  if (uint32_t e = checkKey(c, s.node.id)) return e;
  {
    Query q(c, kDeleteValue);
    if (uint32_t e = q.i64(1, s.node.id).blob(2, foldBlob(name.view())).run()) return e;
  }
  // Has to be read before touchKey runs, because the count is that of the latest statement to
  // change rows. Returning here skips the commit, so neither write time nor change log moves.
  if (sqlite3_changes(c.db()) == 0) return ERROR_FILE_NOT_FOUND_;
  if (uint32_t e = touchKey(c, s.node.id)) return e;
  if (uint32_t e = logChange(c, s.node.id, kChangeLastSet)) return e;
  return txn.commit();
}

uint32_t RegKey::queryInfo(RegKeyInfo& info) const {
  RegKeyAccess::Start s;
  std::unique_ptr<Lease> lease;
  if (uint32_t e = RegKeyAccess::self(*this, s, lease)) return e;
  if ((s.access & KEY_QUERY_VALUE_) == 0) return ERROR_ACCESS_DENIED_;
  // Filled in locally so that `info` is not half overwritten when a later query fails.
  RegKeyInfo r;
  if (!s.hive) {
    r.subKeys = 2;
    // 8 is the length of ".DEFAULT". A uid of "1000" leaves the maximum at 8, and a ten-digit one
    // raises it to 10.
    r.maxSubKeyLen = std::max<uint32_t>(8, static_cast<uint32_t>(registryCurrentUserName().size()));
    info = r;
    return ERROR_SUCCESS_;
  }
  Conn& c = lease->conn();
  // Holds the three queries below to one state, so that the counts and the write time agree.
  ReadTxn snapshot(c);
  {
    Query q(c, kKeyWritten);
    const int rc = q.i64(1, s.node.id).step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED_;
    if (rc != SQLITE_ROW) return errorFromSqlite(rc);
    r.lastWriteTime = static_cast<uint64_t>(q.i64(0));
  }
  {
    Query q(c, kChildStats);
    const int rc = q.i64(1, s.node.id).step();
    if (rc != SQLITE_ROW) return errorFromSqlite(rc);
    r.subKeys = static_cast<uint32_t>(q.i64(0));
    // Names are stored as UTF-16, two bytes a unit: "SOFTWARE" takes 16 bytes and counts as 8.
    r.maxSubKeyLen = static_cast<uint32_t>(q.i64(1) / 2);
  }
  {
    Query q(c, kValueStats);
    const int rc = q.i64(1, s.node.id).step();
    if (rc != SQLITE_ROW) return errorFromSqlite(rc);
    r.values = static_cast<uint32_t>(q.i64(0));
    r.maxValueNameLen = static_cast<uint32_t>(q.i64(1) / 2);
    // Not halved like the name lengths, because value data is measured in bytes.
    r.maxValueLen = static_cast<uint32_t>(q.i64(2));
  }
  info = r;
  return ERROR_SUCCESS_;
}

// Each call is a query of its own, so an index holds only while the subkeys stay the same. With A,
// B and C, deleting A after reading index 0 moves B to 0, and index 1 then answers C.
uint32_t RegKey::enumKey(uint32_t index, char16_t* name, uint32_t* nameLen) const {
  if (name == nullptr || nameLen == nullptr) return ERROR_INVALID_PARAMETER_;
  RegKeyAccess::Start s;
  std::unique_ptr<Lease> lease;
  if (uint32_t e = RegKeyAccess::self(*this, s, lease)) return e;
  if ((s.access & KEY_ENUMERATE_SUB_KEYS_) == 0) return ERROR_ACCESS_DENIED_;
  if (!s.hive) {
    if (index == 0) return putName(u".DEFAULT", name, nameLen);
    if (index == 1) return putName(registryCurrentUserName(), name, nameLen);
    return ERROR_NO_MORE_ITEMS_;
  }
  Conn& c = lease->conn();
  Query q(c, kEnumKey);
  const int rc = q.i64(1, s.node.id).i64(2, index).step();
  if (rc == SQLITE_ROW) return putName(nameFromBlob(q.blob(0), static_cast<int>(q.bytes(0))), name, nameLen);
  if (rc != SQLITE_DONE) return errorFromSqlite(rc);
  // No row may mean the end of the list or a deleted key; checkKey tells the two apart.
  if (uint32_t e = checkKey(c, s.node.id)) return e;
  return ERROR_NO_MORE_ITEMS_;
}

uint32_t RegKey::enumValue(uint32_t index, char16_t* name, uint32_t* nameLen, uint32_t* type, void* data,
                           uint32_t* dataSize) const {
  if (name == nullptr || nameLen == nullptr || (data != nullptr && dataSize == nullptr))
    return ERROR_INVALID_PARAMETER_;
  RegKeyAccess::Start s;
  std::unique_ptr<Lease> lease;
  if (uint32_t e = RegKeyAccess::self(*this, s, lease)) return e;
  if ((s.access & KEY_QUERY_VALUE_) == 0) return ERROR_ACCESS_DENIED_;
  if (!s.hive) return ERROR_NO_MORE_ITEMS_;
  Conn& c = lease->conn();
  Query q(c, kEnumValue);
  const int rc = q.i64(1, s.node.id).i64(2, index).step();
  if (rc == SQLITE_ROW) {
    // The name goes first: a short name buffer ends the call before type and data are touched,
    // while a short data buffer still leaves the name filled in.
    if (uint32_t e = putName(nameFromBlob(q.blob(0), static_cast<int>(q.bytes(0))), name, nameLen)) return e;
    return putData(static_cast<uint32_t>(q.i64(1)), q.blob(2), q.bytes(2), type, data, dataSize);
  }
  if (rc != SQLITE_DONE) return errorFromSqlite(rc);
  if (uint32_t e = checkKey(c, s.node.id)) return e;
  return ERROR_NO_MORE_ITEMS_;
}

}  // namespace pal
