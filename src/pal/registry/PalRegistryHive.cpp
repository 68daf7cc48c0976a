// The hive databases: their files and modes, the schema and root keys, the connection pool,
// and where the files are.
#include "pal/registry/PalRegistryInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "pal/clock/PalClock.h"
#include "pal/files/PalLocations.h"

namespace pal {

using namespace win32;
using namespace regstore;

namespace {

constexpr int kSchemaVersion = 1;
// How long a write waits for another writer before giving up with ERROR_BUSY.
constexpr int kBusyTimeoutMs = 60000;
constexpr size_t kIdleConnectionsKept = 8;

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

int readVersion(sqlite3* db, int& version) {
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

}  // namespace

namespace detail {

Hive::Hive(std::string path, bool machine, bool readOnly)
    : path_(std::move(path)), machine_(machine), readOnly_(readOnly) {}

bool Hive::stored() const { return access(path_.c_str(), F_OK) == 0; }

std::unique_ptr<Conn> Hive::take(uint32_t& err) {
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

void Hive::give(std::unique_ptr<Conn> c) {
  std::lock_guard<std::mutex> lock(m_);
  if (c->generation() != forkGeneration()) return setAside(std::move(c));
  // A statement left mid-transaction must not leak into the next operation.
  if (sqlite3_get_autocommit(c->db()) == 0) execSimple(*c, kRollback);
  if (idle_.size() < kIdleConnectionsKept) idle_.push_back(std::move(c));
}

std::unique_ptr<Conn> Hive::connect(uint32_t& err) {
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

// Folders and the file, with their modes, before SQLite first opens it.
uint32_t Hive::prepare() {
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
uint32_t Hive::ensureSchema(Conn& c) {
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

// The hive roots, and in the machine hive the keys every system has (SOFTWARE\Classes in
// both views), so that ClassesRoot always exists.
int Hive::insertRoots(Conn& c) {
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

}  // namespace detail

// ---- locations ----

namespace {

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

}  // namespace

namespace regstore {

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

}  // namespace regstore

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
