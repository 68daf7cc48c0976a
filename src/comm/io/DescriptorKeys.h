// The keys under which the io schedule and the io stack registry know a connection: its
// descriptor id, and once connected its socket addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "runtime/core/ZTString.h"

namespace comm::io {

namespace KeyType {
inline constexpr int32_t eSocket = 4;
inline constexpr int32_t eId = 6;
}  // namespace KeyType

class IDescriptorKey {
 public:
  virtual int32_t type() const = 0;
  virtual ~IDescriptorKey() = default;
  bool equals(const IDescriptorKey& other) const { return other.type() == type() && sameFields(other); }
  virtual uint32_t hash() const = 0;
  virtual ZTString toString() const = 0;
  // Called only with a key of this type.
  virtual bool sameFields(const IDescriptorKey& other) const = 0;
};

class IdKey : public IDescriptorKey {
 public:
  explicit IdKey(int64_t id = 0) : id(id) {}
  int32_t type() const override { return KeyType::eId; }
  uint32_t hash() const override { return static_cast<uint32_t>(id); }
  ZTString toString() const override;
  bool sameFields(const IDescriptorKey& other) const override { return static_cast<const IdKey&>(other).id == id; }
  int64_t id;
};

struct SocketAddress {
  ZTString text;  // dotted quad
  uint16_t port = 0;
  bool operator==(const SocketAddress& other) const { return port == other.port && text == other.text; }
  uint32_t hash() const;
};

class SocketKey : public IDescriptorKey {
 public:
  static constexpr int32_t kStream = 0;
  SocketKey() = default;
  SocketKey(SocketAddress local, SocketAddress remote, int32_t protocol = kStream)
      : local(std::move(local)), remote(std::move(remote)), protocol(protocol) {}
  int32_t type() const override { return KeyType::eSocket; }
  uint32_t hash() const override;
  ZTString toString() const override;
  bool sameFields(const IDescriptorKey& other) const override;
  bool isEmpty() const { return local.text.empty() && remote.text.empty() && local.port == 0 && remote.port == 0; }
  SocketAddress local;
  SocketAddress remote;
  int32_t protocol = kStream;
};

// For hash maps keyed by key pointers.
struct KeyPtrHash {
  size_t operator()(const IDescriptorKey* key) const { return key->hash(); }
};
struct KeyPtrEqual {
  bool operator()(const IDescriptorKey* a, const IDescriptorKey* b) const { return a->equals(*b); }
};

}  // namespace comm::io
