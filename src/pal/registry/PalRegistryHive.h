// The registry's hives: one SQLite database file each (the machine's, the current user's), how
// it may be used, its idle connections, and where the files are. Used only by the registry's own
// units.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pal/registry/PalRegistryStore.h"

namespace pal {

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

}  // namespace pal
