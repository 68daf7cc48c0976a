// Change watches: a key's changes, committed by any thread or process, read back from the
// hive's change log.
#include "pal/registry/PalRegistry.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "pal/registry/PalRegistryInternal.h"

namespace pal {

using namespace win32;
using namespace reg;
using namespace regstore;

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

}  // namespace pal
