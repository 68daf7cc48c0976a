// Statements, connections and transactions of the registry's SQLite store.
#include "pal/registry/PalRegistryInternal.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace pal {

using namespace win32;

namespace regstore {

namespace {

// Indexed by the Sql enum, so both must keep the same order; a swapped pair still compiles and
// runs the wrong statement. The change insert climbs from the key to its root and stores the ids
// with a slash on both sides, as in /13/, so a search for /3/ cannot hit key 13.
const char* const kSqlText[kSqlCount] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT written FROM keys WHERE id = ?1",
    "SELECT parent FROM keys WHERE id = ?1",
    "INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)",
    "UPDATE keys SET written = ?2 WHERE id = ?1",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM vals WHERE key = ?1",
    // One row whenever the key exists; type is NULL when the value does not.
    "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key = k.id AND v.fold = ?2 WHERE k.id = ?1",
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT COUNT(*), COALESCE(MAX(length(name)), 0) FROM keys WHERE parent = ?1",
    "SELECT COUNT(*), COALESCE(MAX(length(name)), 0), COALESCE(MAX(length(data)), 0) FROM vals WHERE key = ?1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "INSERT INTO changes(key, path, kind) VALUES(?1,"
    " (WITH RECURSIVE up(id, parent) AS ("
    "    SELECT id, parent FROM keys WHERE id = ?1"
    "    UNION ALL SELECT k.id, k.parent FROM keys k JOIN up ON k.id = up.parent)"
    "  SELECT '/' || COALESCE(group_concat(id, '/'), ?1) || '/' FROM up),"
    " ?2)",
    "DELETE FROM changes WHERE seq <= ?1",
    "SELECT COALESCE(MIN(seq), 0), COALESCE(MAX(seq), 0) FROM changes",
    "SELECT 1 FROM changes WHERE seq > ?1 AND seq <= ?2 AND ("
    " (key = ?3 AND (kind & ?4) != 0) OR (key = ?3 AND kind = ?7) OR"
    " (?5 AND (kind & ?4) != 0 AND instr(path, ?6) > 0)) LIMIT 1",
    "PRAGMA data_version",
};

std::atomic<uint32_t> gForkGeneration{0};

}  // namespace

// Masking with 0xFF reduces an extended result code to its primary one: SQLITE_BUSY_SNAPSHOT is
// 517, and 517 & 0xFF is 5, SQLITE_BUSY.
uint32_t errorFromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS_;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED_;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY_;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY_;
    case SQLITE_FULL: return ERROR_DISK_FULL_;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA: return ERROR_BADDB_;
    default: return ERROR_REGISTRY_IO_FAILED_;
  }
}

uint32_t forkGeneration() {
  static std::once_flag once;
  // The handler runs in the child only, and is registered once on the first call. Conn's
  // constructor makes that call, so no Conn can exist before forks are counted.
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1); }); });
  return gForkGeneration.load(std::memory_order_relaxed);
}

void setAside(std::unique_ptr<Conn> c) {
  static std::mutex m;
  // Allocated and never deleted, because destroying the vector at exit would run the Conn
  // destructors and close the connections.
  static auto* inherited = new std::vector<std::unique_ptr<Conn>>;
  std::lock_guard<std::mutex> lock(m);
  inherited->push_back(std::move(c));
}

int execSimple(Conn& c, Sql id) {
  Query q(c, id);
  const int rc = q.step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

uint32_t WriteTxn::commit() {
  // Set before the outcome is known, so the destructor never rolls back a second time.
  done_ = true;
  const int rc = execSimple(c_, kCommit);
  if (rc != SQLITE_OK) {
    // A COMMIT that fails, for instance with SQLITE_BUSY, can leave the transaction open; it must
    // end before the connection serves another operation.
    execSimple(c_, kRollback);
    return errorFromSqlite(rc);
  }
  return ERROR_SUCCESS_;
}

}  // namespace regstore

namespace detail {

Conn::Conn(sqlite3* db) : db_(db), generation_(regstore::forkGeneration()) {}

Conn::~Conn() {
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones. Slots never prepared are null, which sqlite3_finalize ignores.
  for (sqlite3_stmt* s : stmts_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

sqlite3_stmt* Conn::stmt(regstore::Sql id, int& rc) {
  // `rc` is written only when a statement is prepared, so callers set it to SQLITE_OK beforehand,
  // as Query does.
  if (stmts_[id] == nullptr) {
    rc = sqlite3_prepare_v3(db_, regstore::kSqlText[id], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[id], nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmts_[id]);
      // An empty slot makes the next call try to prepare the statement again.
      stmts_[id] = nullptr;
    }
  }
  return stmts_[id];
}

}  // namespace detail

}  // namespace pal
