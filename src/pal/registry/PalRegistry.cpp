#include "pal/registry/PalRegistry.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/files/PalLocations.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"

namespace pal {

using namespace win32;
using namespace reg;

namespace {

// Fixed ids of the hive roots (rows with parent 0). Ids are never reused, so a handle whose row
// is gone refers to a deleted key.
constexpr int64_t kMachineRootId = 1;
constexpr int64_t kDefaultUserRootId = 2;  // HKU\.DEFAULT, kept in the machine database
constexpr int64_t kUserRootId = 1;

constexpr int kSchemaVersion = 1;
// How long a write waits for another writer before giving up with ERROR_BUSY.
constexpr int kBusyTimeoutMs = 60000;
// The change log keeps this many recent entries; a watch that falls further behind just reports.
constexpr int64_t kChangesKept = 10000;
constexpr size_t kIdleConnectionsKept = 8;

// Kinds in the change log: the two notify bits, plus the deletion of the logged key itself.
constexpr uint32_t kChangeName = REG_NOTIFY_CHANGE_NAME_;
constexpr uint32_t kChangeLastSet = REG_NOTIFY_CHANGE_LAST_SET_;
constexpr uint32_t kChangeDeleted = 0x100;

constexpr uint32_t kViewFlags = KEY_WOW64_32KEY_ | KEY_WOW64_64KEY_;
constexpr uint32_t kWriteRights = KEY_SET_VALUE_ | KEY_CREATE_SUB_KEY_ | KEY_CREATE_LINK_ | DELETE_ | WRITE_DAC_ |
                                  WRITE_OWNER_;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"     // UTF-16LE as first created
    "  fold BLOB NOT NULL,"     // upper-cased, UTF-16BE so that byte order is unit order
    "  written INTEGER NOT NULL,"
    "  UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, id);"
    // One row per change: the key concerned, '/'-separated ids of it and its ancestors, the kind.
    "CREATE TABLE IF NOT EXISTS changes("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL,"
    "  path TEXT NOT NULL,"
    "  kind INTEGER NOT NULL);";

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

// ---- names ----

std::string nameBlob(std::u16string_view s) {
  std::string b(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    b[2 * i] = static_cast<char>(s[i] & 0xFF);
    b[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return b;
}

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
  std::u16string s(static_cast<size_t>(bytes) / 2, u'\0');
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  return s;
}

const std::string& softwareFold() {
  static const std::string f = foldBlob(u"SOFTWARE");
  return f;
}
const std::string& wowFold() {
  static const std::string f = foldBlob(u"WOW6432Node");
  return f;
}

// Splits a path at '\', dropping empty components.
uint32_t splitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) {
      if (end - start > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER_;
      parts.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS_;
}


// ---- files ----

// Creates the missing folders of `dir` with `mode`.
bool makeFolders(const std::string& dir, mode_t mode) {
  if (dir.empty()) return false;
  size_t pos = 0;
  while (true) {
    pos = dir.find('/', pos + 1);
    const std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), mode) == 0) {
      chmod(part.c_str(), mode);  // the umask must not loosen or tighten what the hive asks for
    } else if (errno != EEXIST) {
      return false;
    }
    if (pos == std::string::npos) return true;
  }
}

// Bumped in a child after fork(): connections must not cross into another process (SQLite's
// locks are per process), so pools notice the change and start over.
std::atomic<uint32_t> gForkGeneration{0};

uint32_t forkGeneration() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1); }); });
  return gForkGeneration.load(std::memory_order_relaxed);
}

}  // namespace

namespace detail {
class Conn;
}

namespace {

// Connections inherited from the parent process: closing them would drop the parent's file
// locks, so they are kept here, never used or closed.
void setAside(std::unique_ptr<detail::Conn> c) {
  static std::mutex m;
  static auto* inherited = new std::vector<std::unique_ptr<detail::Conn>>;
  std::lock_guard<std::mutex> lock(m);
  inherited->push_back(std::move(c));
}

}  // namespace

namespace detail {

// One database connection and its prepared statements; used by one thread at a time.
class Conn {
 public:
  explicit Conn(sqlite3* db) : db_(db), generation_(forkGeneration()) {}
  ~Conn() {
    for (sqlite3_stmt* s : stmts_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  sqlite3* db() const { return db_; }
  // Which process made it (see forkGeneration).
  uint32_t generation() const { return generation_; }
  sqlite3_stmt* stmt(Sql id, int& rc) {
    if (stmts_[id] == nullptr) {
      rc = sqlite3_prepare_v3(db_, kSqlText[id], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[id], nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmts_[id]);
        stmts_[id] = nullptr;
      }
    }
    return stmts_[id];
  }

 private:
  sqlite3* db_;
  uint32_t generation_;
  sqlite3_stmt* stmts_[kSqlCount] = {};
};

}  // namespace detail

namespace {

using detail::Conn;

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
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS_ : errorFromSqlite(rc);
  }
  int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
  bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  const void* blob(int col) const { return sqlite3_column_blob(s_, col); }
  uint32_t bytes(int col) const { return static_cast<uint32_t>(sqlite3_column_bytes(s_, col)); }

 private:
  int rc_ = SQLITE_OK;
  sqlite3_stmt* s_;
};

int execSimple(Conn& c, Sql id) {
  Query q(c, id);
  const int rc = q.step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

}  // namespace

namespace detail {

// One hive database: its file, how it may be used, and idle connections for reuse.
class Hive {
 public:
  Hive(std::string path, bool machine, bool readOnly)
      : path_(std::move(path)), machine_(machine), readOnly_(readOnly) {}
  ~Hive() = default;

  bool machine() const { return machine_; }
  bool readOnly() const { return readOnly_; }
  // Whether the database was ever made; a hive never written has no keys below its root.
  bool stored() const { return access(path_.c_str(), F_OK) == 0; }

  // A connection for one operation. Null with `err` set when the hive cannot be used;
  // ERROR_FILE_NOT_FOUND_ means a read-only hive that has no database yet (no keys at all).
  std::unique_ptr<Conn> take(uint32_t& err) {
    {
      std::lock_guard<std::mutex> lock(m_);
      const uint32_t generation = forkGeneration();
      while (!idle_.empty() && idle_.back()->generation() != generation) {
        setAside(std::move(idle_.back()));
        idle_.pop_back();
      }
      if (!idle_.empty()) {
        std::unique_ptr<Conn> c = std::move(idle_.back());
        idle_.pop_back();
        err = ERROR_SUCCESS_;
        return c;
      }
    }
    return connect(err);
  }

  void give(std::unique_ptr<Conn> c) {
    std::lock_guard<std::mutex> lock(m_);
    if (c->generation() != forkGeneration()) return setAside(std::move(c));
    // A statement left mid-transaction must not leak into the next operation.
    if (sqlite3_get_autocommit(c->db()) == 0) execSimple(*c, kRollback);
    if (idle_.size() < kIdleConnectionsKept) idle_.push_back(std::move(c));
  }

  // A new connection of its own (watches keep one each).
  std::unique_ptr<Conn> connect(uint32_t& err) {
    err = prepare();
    if (err != ERROR_SUCCESS_) return nullptr;
    const int flags = (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      err = readOnly_ && access(path_.c_str(), F_OK) != 0 ? ERROR_FILE_NOT_FOUND_ : errorFromSqlite(rc);
      return nullptr;
    }
    auto c = std::make_unique<Conn>(db);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 0);
    if (machine_) {
      // Keep the -wal and -shm files when the last connection closes: without them a reader that
      // may not create files (everyone but root) cannot open a WAL database at all.
      int on = 1;
      sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
    }
    if (!readOnly_) sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    err = ensureSchema(*c);
    if (err != ERROR_SUCCESS_) return nullptr;
    return c;
  }

 private:
  // Folders and the file, with their modes, before SQLite first opens it.
  uint32_t prepare() {
    std::lock_guard<std::mutex> lock(m_);
    if (prepared_) return ERROR_SUCCESS_;
    if (readOnly_) {
      if (access(path_.c_str(), F_OK) != 0) return ERROR_FILE_NOT_FOUND_;
      prepared_ = true;
      return ERROR_SUCCESS_;
    }
    const mode_t dirMode = machine_ ? 0755 : 0700;
    const mode_t fileMode = machine_ ? 0644 : 0600;
    const size_t slash = path_.rfind('/');
    if (slash == std::string::npos || !makeFolders(path_.substr(0, slash), dirMode))
      return ERROR_REGISTRY_IO_FAILED_;
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (fd >= 0) {
      fchmod(fd, fileMode);
      close(fd);
    } else if (errno != EEXIST) {
      return errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED_ : ERROR_REGISTRY_IO_FAILED_;
    }
    prepared_ = true;
    return ERROR_SUCCESS_;
  }

  // Once per hive object: WAL mode, tables and root rows; later connections skip it.
  uint32_t ensureSchema(Conn& c) {
    std::lock_guard<std::mutex> lock(schemaMutex_);
    if (schemaReady_) return ERROR_SUCCESS_;
    sqlite3* db = c.db();
    int version = 0;
    int rc = readVersion(db, version);
    if (rc != SQLITE_OK) return errorFromSqlite(rc);
    if (version > kSchemaVersion) return ERROR_BADDB_;
    if (version == kSchemaVersion) {
      schemaReady_ = true;
      return ERROR_SUCCESS_;
    }
    if (readOnly_) return ERROR_FILE_NOT_FOUND_;  // root has not written it yet: no keys
    // Switching to WAL takes an exclusive lock that the busy handler does not wait for.
    for (int attempt = 0;; ++attempt) {
      rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      if ((rc & 0xFF) != SQLITE_BUSY || attempt > 2000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (rc != SQLITE_OK) return errorFromSqlite(rc);
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return errorFromSqlite(rc);
    rc = readVersion(db, version);
    if (rc == SQLITE_OK && version == 0) {
      rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) rc = insertRoots(c);
      if (rc == SQLITE_OK) {
        const std::string pragma = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
        rc = sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
      }
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return errorFromSqlite(rc);
    }
    schemaReady_ = true;
    return ERROR_SUCCESS_;
  }

  static int readVersion(sqlite3* db, int& version) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        version = sqlite3_column_int(s, 0);
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
    return rc;
  }

  // The hive roots, and in the machine hive the keys every system has (SOFTWARE\Classes in
  // both views), so that ClassesRoot always exists.
  int insertRoots(Conn& c) {
    const int64_t now = static_cast<int64_t>(systemFileTime());
    auto row = [&](int64_t id, int64_t parent, std::u16string_view name) {
      sqlite3_stmt* s = nullptr;
      int rc = sqlite3_prepare_v2(c.db(), "INSERT INTO keys(id, parent, name, fold, written) VALUES(?1,?2,?3,?4,?5)",
                                  -1, &s, nullptr);
      if (rc == SQLITE_OK) {
        const std::string n = nameBlob(name), f = foldBlob(name);
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int64(s, 2, parent);
        sqlite3_bind_blob(s, 3, n.empty() ? "" : n.data(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 4, f.empty() ? "" : f.data(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 5, now);
        rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(c.db());
      }
      sqlite3_finalize(s);
      return rc;
    };
    if (!machine_) return row(kUserRootId, 0, u"");
    int rc = row(kMachineRootId, 0, u"");
    if (rc == SQLITE_OK) rc = row(kDefaultUserRootId, 0, u".DEFAULT");
    if (rc == SQLITE_OK) rc = row(3, kMachineRootId, u"SOFTWARE");
    if (rc == SQLITE_OK) rc = row(4, 3, u"Classes");
    if (rc == SQLITE_OK) rc = row(5, 3, u"WOW6432Node");
    if (rc == SQLITE_OK) rc = row(6, 5, u"Classes");
    return rc;
  }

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

namespace {

using detail::Hive;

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
  uint32_t err_ = ERROR_SUCCESS_;
  std::unique_ptr<Conn> c_;
};

// A write transaction; rolled back unless committed.
class WriteTxn {
 public:
  explicit WriteTxn(Conn& c) : c_(c) { err_ = errorFromSqlite(execSimple(c, kBeginWrite)); }
  ~WriteTxn() {
    if (err_ == ERROR_SUCCESS_ && !done_) execSimple(c_, kRollback);
  }
  WriteTxn(const WriteTxn&) = delete;
  WriteTxn& operator=(const WriteTxn&) = delete;
  uint32_t error() const { return err_; }
  uint32_t commit() {
    done_ = true;
    const int rc = execSimple(c_, kCommit);
    if (rc != SQLITE_OK) {
      execSimple(c_, kRollback);
      return errorFromSqlite(rc);
    }
    return ERROR_SUCCESS_;
  }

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

struct Locations {
  std::mutex m;
  std::shared_ptr<Hive> machine;
  std::shared_ptr<Hive> user;
};

// Never destroyed: keys held by other static objects may outlive any destruction order.
Locations& locations() {
  static Locations* l = new Locations;
  return *l;
}

std::shared_ptr<Hive> machineHive() {
  Locations& l = locations();
  std::lock_guard<std::mutex> lock(l.m);
  if (!l.machine) l.machine = std::make_shared<Hive>(registryMachineDatabasePath(), true, geteuid() != 0);
  return l.machine;
}

std::shared_ptr<Hive> userHive() {
  Locations& l = locations();
  std::lock_guard<std::mutex> lock(l.m);
  if (!l.user) l.user = std::make_shared<Hive>(registryUserDatabasePath(), false, false);
  return l.user;
}

// ---- tree walking ----

struct Node {
  int64_t id = 0;
  bool machineRoot = false;
  bool nativeSoftware = false;
};

bool keyExists(Conn& c, int64_t id, uint32_t& err) {
  Query q(c, kKeyExists);
  const int rc = q.i64(1, id).step();
  err = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS_ : errorFromSqlite(rc);
  return rc == SQLITE_ROW;
}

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
  const int64_t seq = sqlite3_last_insert_rowid(c.db());
  if (seq % 256 == 0 && seq > kChangesKept) {
    Query q(c, kPruneChanges);
    return q.i64(1, seq - kChangesKept).run();
  }
  return ERROR_SUCCESS_;
}

uint32_t touchKey(Conn& c, int64_t id) {
  Query q(c, kTouchKey);
  return q.i64(1, id).i64(2, static_cast<int64_t>(systemFileTime())).run();
}

// One step down by a folded name. With `create`, a missing child is made (the caller holds a
// write transaction) and `created` is set.
uint32_t stepDown(Conn& c, const Node& from, std::u16string_view name, const std::string& fold, bool create,
                  Node& to, bool& created) {
  {
    Query q(c, kChild);
    const int rc = q.i64(1, from.id).blob(2, fold).step();
    if (rc == SQLITE_ROW) {
      to = Node{q.i64(0), false, from.machineRoot && fold == softwareFold()};
      return ERROR_SUCCESS_;
    }
    if (rc != SQLITE_DONE) return errorFromSqlite(rc);
  }
  if (!create) return ERROR_FILE_NOT_FOUND_;
  {
    Query q(c, kInsertKey);
    const std::string n = nameBlob(name);
    if (uint32_t e = q.i64(1, from.id).blob(2, n).blob(3, fold).i64(4, static_cast<int64_t>(systemFileTime())).run())
      return e;
  }
  to = Node{sqlite3_last_insert_rowid(c.db()), false, from.machineRoot && fold == softwareFold()};
  created = true;
  if (uint32_t e = touchKey(c, from.id)) return e;
  return logChange(c, from.id, kChangeName);
}

// Finds the key at `parts` below `start`; with `create` (inside a write transaction) makes the
// missing ones. ERROR_KEY_DELETED_ when `start` itself is gone.
uint32_t walk(Conn& c, const Node& start, bool view32, const std::vector<std::u16string_view>& parts, bool create,
              Node& out, bool* createdAny = nullptr) {
  bool created = false;
  if (create || parts.empty()) {
    if (uint32_t e = checkKey(c, start.id)) return e;
  }
  Node cur = start;
  bool redirected = false;
  auto redirect = [&]() -> uint32_t {
    if (!view32 || !cur.nativeSoftware) return ERROR_SUCCESS_;
    Node wow;
    if (uint32_t e = stepDown(c, cur, u"WOW6432Node", wowFold(), create, wow, created)) return e;
    cur = wow;
    redirected = true;
    return ERROR_SUCCESS_;
  };
  uint32_t err = redirect();
  for (size_t i = 0; err == ERROR_SUCCESS_ && i < parts.size(); ++i) {
    const std::string fold = foldBlob(parts[i]);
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
  if (readOnly && (r & kWriteRights) != 0) return ERROR_ACCESS_DENIED_;
  if (wanted & MAXIMUM_ALLOWED_) r |= readOnly ? KEY_READ_ : KEY_ALL_ACCESS_;
  granted = r;
  return ERROR_SUCCESS_;
}

uint32_t viewOf(uint32_t flags, bool inherited, bool& view32) {
  if ((flags & kViewFlags) == kViewFlags) return ERROR_INVALID_PARAMETER_;
  view32 = (flags & KEY_WOW64_32KEY_) ? true : (flags & KEY_WOW64_64KEY_) ? false : inherited;
  return ERROR_SUCCESS_;
}

// Copies a name with its terminator into an enumeration buffer.
uint32_t putName(const std::u16string& n, char16_t* buf, uint32_t* len) {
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
  if (type != nullptr) *type = valueType;
  if (data == nullptr) {
    if (size != nullptr) *size = n;
    return ERROR_SUCCESS_;
  }
  const uint32_t room = *size;
  *size = n;
  if (room < n) return ERROR_MORE_DATA_;
  if (n != 0) std::memcpy(data, bytes, n);
  return ERROR_SUCCESS_;
}

}  // namespace

// Builds handles and resolves where an operation on a handle starts.
struct RegKeyAccess {
  // Where an operation lands before its own path is walked.
  struct Start {
    std::shared_ptr<Hive> hive;  // null for the Users root itself
    Node node;
    bool view32 = false;
    uint32_t access = 0;
    bool classesPrefix = false;  // ClassesRoot: SOFTWARE\Classes still to walk
  };

  // Picks the hive and start node for `key` with `parts` still to walk; the Users root consumes
  // the hive name from `parts`.
  static uint32_t locate(const RegKey& key, uint32_t viewFlags, std::vector<std::u16string_view>& parts,
                         Start& s) {
    if (key.kind_ == RegKey::Kind::Closed) return ERROR_INVALID_HANDLE_;
    if (uint32_t e = viewOf(viewFlags, key.view32_, s.view32)) return e;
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
    if (parts.empty()) return ERROR_SUCCESS_;  // the Users root itself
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

  // Walks ClassesRoot's prefix once a connection is at hand.
  static uint32_t settle(Conn& c, Start& s) {
    if (!s.classesPrefix) return ERROR_SUCCESS_;
    static const std::vector<std::u16string_view> prefix{u"SOFTWARE", u"Classes"};
    Node n;
    if (uint32_t e = walk(c, s.node, s.view32, prefix, false, n)) return e;
    s.node = n;
    s.classesPrefix = false;
    return ERROR_SUCCESS_;
  }

  // The key an operation without a path works on: locate + settle, with a connection.
  static uint32_t self(const RegKey& key, Start& s, std::unique_ptr<Lease>& lease) {
    std::vector<std::u16string_view> none;
    if (uint32_t e = locate(key, 0, none, s)) return e;
    if (!s.hive) return ERROR_SUCCESS_;
    lease = std::make_unique<Lease>(*s.hive);
    if (uint32_t e = lease->error()) return e;
    return settle(lease->conn(), s);
  }

  static void make(RegKey& out, const Start& s, const Node& n, uint32_t access) {
    RegKey k;
    k.kind_ = RegKey::Kind::Key;
    k.hive_ = s.hive;
    k.id_ = n.id;
    k.machineRoot_ = n.machineRoot;
    k.nativeSoftware_ = n.nativeSoftware && !s.view32;
    k.view32_ = s.view32;
    k.access_ = access;
    out = std::move(k);
  }

  static bool isUsersRoot(const RegKey& k) { return k.kind_ == RegKey::Kind::Root && k.root_ == RegRoot::Users; }
  static void setRoot(RegKey& k, RegRoot r) {
    k.kind_ = RegKey::Kind::Root;
    k.root_ = r;
    k.access_ = KEY_ALL_ACCESS_;
  }
};

namespace {

// A read-only hive without a database yet refuses writes rather than reporting missing keys.
uint32_t writeRefusal(const RegKeyAccess::Start& s, uint32_t err) {
  return err == ERROR_FILE_NOT_FOUND_ && s.hive && s.hive->readOnly() ? ERROR_ACCESS_DENIED_ : err;
}

}  // namespace

// ---- RegKey ----

RegKey::RegKey(RegKey&& other) noexcept { *this = std::move(other); }

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  if (this != &other) {
    hive_ = std::move(other.hive_);
    id_ = other.id_;
    access_ = other.access_;
    kind_ = other.kind_;
    root_ = other.root_;
    view32_ = other.view32_;
    machineRoot_ = other.machineRoot_;
    nativeSoftware_ = other.nativeSoftware_;
    other.close();
  }
  return *this;
}

RegKey::~RegKey() = default;

void RegKey::close() {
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

uint32_t RegKey::openSubKey(RegName subKey, uint32_t access, RegKey& out) const {
  RegKey result;
  const uint32_t err = [&]() -> uint32_t {
    std::vector<std::u16string_view> parts;
    if (uint32_t e = splitPath(subKey.view(), parts)) return e;
    RegKeyAccess::Start s;
    if (uint32_t e = RegKeyAccess::locate(*this, access, parts, s)) return e;
    if (!s.hive) {
      RegKeyAccess::setRoot(result, RegRoot::Users);
      return ERROR_SUCCESS_;
    }
    uint32_t granted = 0;
    if (uint32_t e = grantedAccess(access, s.hive->readOnly(), granted)) return e;
    // Opening must not create the database: a process that only reads its settings leaves none.
    if (!parts.empty() && !s.hive->stored()) return ERROR_FILE_NOT_FOUND_;
    Lease lease(*s.hive);
    if (uint32_t e = lease.error()) return e;
    ReadTxn snapshot(lease.conn());
    if (uint32_t e = RegKeyAccess::settle(lease.conn(), s)) return e;
    Node n;
    if (uint32_t e = walk(lease.conn(), s.node, s.view32, parts, false, n)) return e;
    RegKeyAccess::make(result, s, n, granted);
    return ERROR_SUCCESS_;
  }();
  out = std::move(result);
  return err;
}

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
    if (uint32_t e = lease.error()) return (e == ERROR_FILE_NOT_FOUND_ ? ERROR_ACCESS_DENIED_ : e);
    Conn& c = lease.conn();
    ReadTxn snapshot(c);
    if (uint32_t e = RegKeyAccess::settle(c, s)) return e;
    Node n;
    const uint32_t found = walk(c, s.node, s.view32, parts, false, n);
    snapshot.end();
    if (found == ERROR_SUCCESS_) {
      RegKeyAccess::make(result, s, n, granted);
      return ERROR_SUCCESS_;
    }
    if (found != ERROR_FILE_NOT_FOUND_) return found;
    if ((s.access & KEY_CREATE_SUB_KEY_) == 0 || s.hive->readOnly()) return ERROR_ACCESS_DENIED_;
    WriteTxn txn(c);
    if (uint32_t e = txn.error()) return e;
    bool created = false;
    if (uint32_t e = walk(c, s.node, s.view32, parts, true, n, &created)) return e;
    if (uint32_t e = txn.commit()) return e;
    if (created) disp = REG_CREATED_NEW_KEY_;
    RegKeyAccess::make(result, s, n, granted);
    return ERROR_SUCCESS_;
  }();
  out = std::move(result);
  if (err == ERROR_SUCCESS_ && disposition != nullptr) *disposition = disp;
  return err;
}

uint32_t RegKey::deleteSubKey(RegName subKey, uint32_t viewFlags) const {
  std::vector<std::u16string_view> parts;
  if (uint32_t e = splitPath(subKey.view(), parts)) return e;
  const bool usersLevel = RegKeyAccess::isUsersRoot(*this);
  RegKeyAccess::Start s;
  if (uint32_t e = RegKeyAccess::locate(*this, viewFlags & kViewFlags, parts, s)) return e;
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
  if (s.hive->readOnly()) return ERROR_ACCESS_DENIED_;
  WriteTxn txn(c);
  if (uint32_t e = txn.error()) return e;
  Node n;
  // Look again inside the transaction: another writer may have changed things meanwhile.
  if (uint32_t e = walk(c, s.node, s.view32, parts, false, n)) return e;
  {
    Query q(c, kHasChildren);
    const int rc = q.i64(1, n.id).step();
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
  if (uint32_t e = logChange(c, n.id, kChangeDeleted)) return e;
  {
    Query q(c, kDeleteKeyValues);
    if (uint32_t e = q.i64(1, n.id).run()) return e;
  }
  {
    Query q(c, kDeleteKeyRow);
    if (uint32_t e = q.i64(1, n.id).run()) return e;
  }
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
  if (!s.hive) return ERROR_FILE_NOT_FOUND_;
  Query q(lease->conn(), kQueryValue);
  const int rc = q.i64(1, s.node.id).blob(2, foldBlob(name.view())).step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED_;
  if (rc != SQLITE_ROW) return errorFromSqlite(rc);
  if (q.isNull(0)) return ERROR_FILE_NOT_FOUND_;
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
  if (uint32_t e = checkKey(c, s.node.id)) return e;
  {
    Query q(c, kUpsertValue);
    const std::string n = nameBlob(name.view()), f = foldBlob(name.view());
    if (uint32_t e = q.i64(1, s.node.id).blob(2, n).blob(3, f).i64(4, type).blob(5, data, size).run()) return e;
  }
  if (uint32_t e = touchKey(c, s.node.id)) return e;
  if (uint32_t e = logChange(c, s.node.id, kChangeLastSet)) return e;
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
  RegKeyInfo r;
  if (!s.hive) {
    r.subKeys = 2;
    r.maxSubKeyLen = std::max<uint32_t>(8, static_cast<uint32_t>(registryCurrentUserName().size()));
    info = r;
    return ERROR_SUCCESS_;
  }
  Conn& c = lease->conn();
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
    r.maxSubKeyLen = static_cast<uint32_t>(q.i64(1) / 2);
  }
  {
    Query q(c, kValueStats);
    const int rc = q.i64(1, s.node.id).step();
    if (rc != SQLITE_ROW) return errorFromSqlite(rc);
    r.values = static_cast<uint32_t>(q.i64(0));
    r.maxValueNameLen = static_cast<uint32_t>(q.i64(1) / 2);
    r.maxValueLen = static_cast<uint32_t>(q.i64(2));
  }
  info = r;
  return ERROR_SUCCESS_;
}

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
    if (uint32_t e = putName(nameFromBlob(q.blob(0), static_cast<int>(q.bytes(0))), name, nameLen)) return e;
    return putData(static_cast<uint32_t>(q.i64(1)), q.blob(2), q.bytes(2), type, data, dataSize);
  }
  if (rc != SQLITE_DONE) return errorFromSqlite(rc);
  if (uint32_t e = checkKey(c, s.node.id)) return e;
  return ERROR_NO_MORE_ITEMS_;
}

// ---- RegistryWatch ----

struct RegistryWatch::State {
  std::shared_ptr<Hive> hive;
  std::unique_ptr<Conn> conn;  // its own, so that data_version sees this process's writes too
  int64_t key = 0;
  bool subtree = false;
  uint32_t filter = 0;
  std::string pattern;  // "/<key>/" as found in the change paths
  int64_t seen = 0;
  int64_t dataVersion = -1;
};

RegistryWatch::RegistryWatch() = default;
RegistryWatch::RegistryWatch(RegistryWatch&&) noexcept = default;
RegistryWatch& RegistryWatch::operator=(RegistryWatch&&) noexcept = default;
RegistryWatch::~RegistryWatch() = default;

namespace {

bool readDataVersion(Conn& c, int64_t& v) {
  Query q(c, kDataVersion);
  if (q.step() != SQLITE_ROW) return false;
  v = q.i64(0);
  return true;
}

bool readChangeBounds(Conn& c, int64_t& lo, int64_t& hi) {
  Query q(c, kChangeBounds);
  if (q.step() != SQLITE_ROW) return false;
  lo = q.i64(0);
  hi = q.i64(1);
  return true;
}

}  // namespace

uint32_t RegistryWatch::watch(const RegKey& key, bool subtree, uint32_t filter, RegistryWatch& out) {
  out.state_.reset();
  RegKeyAccess::Start s;
  std::unique_ptr<Lease> lease;
  if (uint32_t e = RegKeyAccess::self(key, s, lease)) return e;
  if (!s.hive) return ERROR_INVALID_PARAMETER_;
  if ((s.access & KEY_NOTIFY_) == 0) return ERROR_ACCESS_DENIED_;
  if (uint32_t e = checkKey(lease->conn(), s.node.id)) return e;
  auto st = std::make_unique<State>();
  uint32_t err = ERROR_SUCCESS_;
  st->conn = s.hive->connect(err);
  if (!st->conn) return err;
  st->hive = s.hive;
  st->key = s.node.id;
  st->subtree = subtree;
  st->filter = filter;
  st->pattern = "/" + std::to_string(s.node.id) + "/";
  int64_t lo = 0;
  if (!readDataVersion(*st->conn, st->dataVersion) || !readChangeBounds(*st->conn, lo, st->seen))
    return ERROR_REGISTRY_IO_FAILED_;
  out.state_ = std::move(st);
  return ERROR_SUCCESS_;
}

bool RegistryWatch::changed() {
  if (!state_) return false;
  State& st = *state_;
  Conn& c = *st.conn;
  int64_t version = 0;
  // Nothing committed anywhere since the last look: no need to read the log.
  if (!readDataVersion(c, version) || version == st.dataVersion) return false;
  st.dataVersion = version;
  int64_t lo = 0, hi = 0;
  if (!readChangeBounds(c, lo, hi) || hi <= st.seen) return false;
  bool hit = lo > st.seen + 1;  // entries this watch never saw were pruned: report to be safe
  if (!hit) {
    Query q(c, kMatchChange);
    q.i64(1, st.seen).i64(2, hi).i64(3, st.key).i64(4, st.filter).i64(5, st.subtree ? 1 : 0).text(6, st.pattern);
    q.i64(7, kChangeDeleted);
    hit = q.step() == SQLITE_ROW;
  }
  st.seen = hi;
  return hit;
}

bool RegistryWatch::wait(uint32_t timeoutMs) {
  if (!state_) return false;
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    if (changed()) return true;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (timeoutMs != kInfinite && elapsed >= static_cast<int64_t>(timeoutMs)) return false;
    uint32_t nap = kPollMillis;
    if (timeoutMs != kInfinite) nap = std::min<uint32_t>(nap, timeoutMs - static_cast<uint32_t>(elapsed));
    std::this_thread::sleep_for(std::chrono::milliseconds(nap));
  }
}

// ---- locations ----

std::string registryMachineDatabasePath() { return systemRoot() + "/var/lib/tvq/registry/machine.db"; }

std::string registryUserDatabasePath() { return xdgBaseFolder(XdgBase::Config) + "/tvq/registry/user.db"; }

std::u16string registryCurrentUserName() {
  const std::string s = effectiveUidString();
  return std::u16string(s.begin(), s.end());
}

void reloadRegistryLocations() {
  Locations& l = locations();
  std::lock_guard<std::mutex> lock(l.m);
  l.machine.reset();
  l.user.reset();
}

}  // namespace pal
