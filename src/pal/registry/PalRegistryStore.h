// The SQLite side of the registry: the statements every operation uses, one connection with its
// prepared statements, one run of a statement, and transactions. Used only by the registry's
// own units.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pal/base/PalTypes.h"
#include "pal/registry/PalRegistry.h"

namespace pal {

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

}  // namespace pal
