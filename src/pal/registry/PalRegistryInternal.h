// What the registry's units share, by concern: the SQLite store (statements, a connection with
// its prepared statements, one run of a statement, transactions), the hives (one database file
// each, its idle connections, where the files are), and the key tree inside a hive (names as
// stored, walking paths with the 32-bit view's redirection, the change log, resolving a handle).
// Used only inside registry/.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pal/base/PalTypes.h"
#include "pal/registry/PalRegistry.h"

namespace pal {

// ---- the SQLite store ----

namespace regstore {

// Fixed ids of the hive roots (rows with parent 0). Ids are never reused, so a handle whose row
// is gone refers to a deleted key.
inline constexpr int64_t kMachineRootId = 1;
inline constexpr int64_t kDefaultUserRootId = 2;  // HKU\.DEFAULT, kept in the machine database
inline constexpr int64_t kUserRootId = 1;

// Kinds in the change log: the two notify bits, plus the deletion of the logged key itself.
inline constexpr uint32_t kChangeName = reg::REG_NOTIFY_CHANGE_NAME_;
inline constexpr uint32_t kChangeLastSet = reg::REG_NOTIFY_CHANGE_LAST_SET_;
inline constexpr uint32_t kChangeDeleted = 0x100;

enum Sql : int {
  kBeginRead,
  kBeginWrite,
  kCommit,
  kRollback,
  kChild,
  kKeyExists,
  kKeyWritten,
  kKeyParent,
  kInsertKey,
  kTouchKey,
  kHasChildren,
  kDeleteKeyRow,
  kDeleteKeyValues,
  kQueryValue,
  kUpsertValue,
  kDeleteValue,
  kChildStats,
  kValueStats,
  kEnumKey,
  kEnumValue,
  kInsertChange,
  kPruneChanges,
  kChangeBounds,
  kMatchChange,
  kDataVersion,
  kSqlCount
};

uint32_t errorFromSqlite(int rc);

// Changes in a child after fork(): connections must not cross into another process (SQLite's
// locks are per process), so pools notice the change and start over.
uint32_t forkGeneration();

}  // namespace regstore

namespace detail {

// One database connection and its prepared statements; used by one thread at a time.
class Conn {
 public:
  explicit Conn(sqlite3* db);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  sqlite3* db() const { return db_; }
  // Which process made it (see forkGeneration).
  uint32_t generation() const { return generation_; }
  // The cached statement, prepared on first use; null with `rc` set when it cannot be.
  sqlite3_stmt* stmt(regstore::Sql id, int& rc);

 private:
  sqlite3* db_;
  uint32_t generation_;
  sqlite3_stmt* stmts_[regstore::kSqlCount] = {};
};

}  // namespace detail

namespace regstore {

using detail::Conn;

// Connections inherited from the parent process: closing them would drop the parent's file
// locks, so they are kept aside, never used or closed.
void setAside(std::unique_ptr<Conn> c);

// One run of a cached statement; resets it when done.
class Query {
 public:
  Query(Conn& c, Sql id) : s_(c.stmt(id, rc_)) {}
  ~Query() {
    if (s_ != nullptr) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& i64(int n, int64_t v) {
    if (s_ != nullptr) sqlite3_bind_int64(s_, n, v);
    return *this;
  }
  // A null pointer would bind SQL NULL; empty names and data are empty blobs.
  Query& blob(int n, const void* p, size_t size) {
    if (s_ != nullptr) sqlite3_bind_blob64(s_, n, p != nullptr ? p : "", size, SQLITE_STATIC);
    return *this;
  }
  Query& blob(int n, const std::string& b) { return blob(n, b.data(), b.size()); }
  Query& text(int n, const std::string& t) {
    if (s_ != nullptr) sqlite3_bind_text(s_, n, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or the error.
  int step() {
    if (s_ == nullptr) return rc_;
    return sqlite3_step(s_);
  }
  // ERROR_SUCCESS_ when the statement ran to its end.
  uint32_t run() {
    const int rc = step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? win32::ERROR_SUCCESS_ : errorFromSqlite(rc);
  }
  int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
  bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  const void* blob(int col) const { return sqlite3_column_blob(s_, col); }
  uint32_t bytes(int col) const { return static_cast<uint32_t>(sqlite3_column_bytes(s_, col)); }

 private:
  int rc_ = SQLITE_OK;
  sqlite3_stmt* s_;
};

// Runs a statement without parameters; SQLITE_OK or the error.
int execSimple(Conn& c, Sql id);

// A write transaction; rolled back unless committed.
class WriteTxn {
 public:
  explicit WriteTxn(Conn& c) : c_(c) { err_ = errorFromSqlite(execSimple(c, kBeginWrite)); }
  ~WriteTxn() {
    if (err_ == win32::ERROR_SUCCESS_ && !done_) execSimple(c_, kRollback);
  }
  WriteTxn(const WriteTxn&) = delete;
  WriteTxn& operator=(const WriteTxn&) = delete;
  uint32_t error() const { return err_; }
  uint32_t commit();

 private:
  Conn& c_;
  uint32_t err_;
  bool done_ = false;
};

// One snapshot for a read of several statements (and one round of shared-memory locking instead
// of one per statement). Ends before a write transaction may begin on the same connection.
class ReadTxn {
 public:
  explicit ReadTxn(Conn& c) : c_(c), open_(execSimple(c, kBeginRead) == SQLITE_OK) {}
  ~ReadTxn() { end(); }
  ReadTxn(const ReadTxn&) = delete;
  ReadTxn& operator=(const ReadTxn&) = delete;
  void end() {
    if (open_) execSimple(c_, kCommit);
    open_ = false;
  }

 private:
  Conn& c_;
  bool open_;
};

}  // namespace regstore

// ---- hives ----

namespace detail {

// One hive database: its file, how it may be used, and idle connections for reuse.
class Hive {
 public:
  Hive(std::string path, bool machine, bool readOnly);
  ~Hive() = default;

  bool machine() const { return machine_; }
  bool readOnly() const { return readOnly_; }
  // Whether the database was ever made; a hive never written has no keys below its root.
  bool stored() const;

  // A connection for one operation. Null with `err` set when the hive cannot be used;
  // ERROR_FILE_NOT_FOUND_ means a read-only hive that has no database yet (no keys at all).
  std::unique_ptr<Conn> take(uint32_t& err);
  void give(std::unique_ptr<Conn> c);
  // A new connection of its own (watches keep one each).
  std::unique_ptr<Conn> connect(uint32_t& err);

 private:
  uint32_t prepare();
  uint32_t ensureSchema(Conn& c);
  int insertRoots(Conn& c);

  const std::string path_;
  const bool machine_;
  const bool readOnly_;
  std::mutex m_;
  bool prepared_ = false;
  std::vector<std::unique_ptr<Conn>> idle_;
  std::mutex schemaMutex_;
  bool schemaReady_ = false;
};

}  // namespace detail

namespace regstore {

using detail::Hive;

// The hives of the current locations, made on first use (see reloadRegistryLocations).
std::shared_ptr<Hive> machineHive();
std::shared_ptr<Hive> userHive();

// A connection borrowed from a hive for the length of one operation.
class Lease {
 public:
  explicit Lease(Hive& h) : h_(h), c_(h.take(err_)) {}
  ~Lease() {
    if (c_) h_.give(std::move(c_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  uint32_t error() const { return err_; }
  Conn& conn() { return *c_; }

 private:
  Hive& h_;
  uint32_t err_ = win32::ERROR_SUCCESS_;
  std::unique_ptr<Conn> c_;
};

}  // namespace regstore

// ---- the key tree ----

namespace regstore {

inline constexpr uint32_t kViewFlags = reg::KEY_WOW64_32KEY_ | reg::KEY_WOW64_64KEY_;

// Names as blobs: UTF-16LE as given, and upper-cased UTF-16BE so that byte order is unit order.
std::string nameBlob(std::u16string_view s);
std::string foldBlob(std::u16string_view s);
std::u16string nameFromBlob(const void* p, int bytes);

// Splits a path at '\', dropping empty components.
uint32_t splitPath(std::u16string_view path, std::vector<std::u16string_view>& parts);

struct Node {
  int64_t id = 0;
  bool machineRoot = false;
  bool nativeSoftware = false;
};

// ERROR_SUCCESS_, or ERROR_KEY_DELETED_ when the key's row is gone.
uint32_t checkKey(Conn& c, int64_t id);
// Logs a change inside the current write transaction and prunes the log now and then.
uint32_t logChange(Conn& c, int64_t key, uint32_t kind);
// Moves the key's last write time to now.
uint32_t touchKey(Conn& c, int64_t id);
// Finds the key at `parts` below `start`; with `create` (inside a write transaction) makes the
// missing ones. ERROR_KEY_DELETED_ when `start` itself is gone.
uint32_t walk(Conn& c, const Node& start, bool view32, const std::vector<std::u16string_view>& parts, bool create,
              Node& out, bool* createdAny = nullptr);
// Maps generic rights and MAXIMUM_ALLOWED to key rights, refusing write rights on a read-only
// hive.
uint32_t grantedAccess(uint32_t wanted, bool readOnly, uint32_t& granted);

}  // namespace regstore

// Builds handles and resolves where an operation on a handle starts.
struct RegKeyAccess {
  // Where an operation lands before its own path is walked.
  struct Start {
    std::shared_ptr<regstore::Hive> hive;  // null for the Users root itself
    regstore::Node node;
    bool view32 = false;
    uint32_t access = 0;
    bool classesPrefix = false;  // ClassesRoot: SOFTWARE\Classes still to walk
  };

  // Picks the hive and start node for `key` with `parts` still to walk; the Users root consumes
  // the hive name from `parts`.
  static uint32_t locate(const RegKey& key, uint32_t viewFlags, std::vector<std::u16string_view>& parts,
                         Start& s);
  // Walks ClassesRoot's prefix once a connection is at hand.
  static uint32_t settle(regstore::Conn& c, Start& s);
  // The key an operation without a path works on: locate + settle, with a connection.
  static uint32_t self(const RegKey& key, Start& s, std::unique_ptr<regstore::Lease>& lease);
  static void make(RegKey& out, const Start& s, const regstore::Node& n, uint32_t access);
  static bool isUsersRoot(const RegKey& k) { return k.kind_ == RegKey::Kind::Root && k.root_ == RegRoot::Users; }
  static void setRoot(RegKey& k, RegRoot r);
};

}  // namespace pal
