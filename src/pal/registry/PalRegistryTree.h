// The key tree inside a hive: names as stored (case-preserving, compared upper-cased), walking
// paths with the 32-bit view's redirection, the change log every write adds to, and how a handle
// resolves to the hive and key an operation starts from. Used only by the registry's own units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pal/registry/PalRegistryHive.h"

namespace pal {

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
