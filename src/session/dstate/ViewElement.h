// The element interface of the replicated state: every element type is a BaseViewElement, keyed
// through KeyedViewElement and typed through ComposedViewElement. Elements write themselves at a
// level that the state channel fixes; level 0 carries nothing.
//
// Keys: commands by CommandKey, every other type by a signed 64-bit value. Versioned elements
// (commands, groups) compose newest-wins by ElementVersion.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::session::mcast {

// Ordered by id; at equal ids two non-empty names order by the runtime comparison, and an empty
// name matches every name of the id. Not a strict weak order across empty and non-empty names:
// sorted sets must not mix both forms for one id.
struct CommandKey {
  int64_t id = 0;
  ZTString name;

  friend bool operator<(const CommandKey& a, const CommandKey& b);
  friend bool operator==(const CommandKey& a, const CommandKey& b) { return !(a < b) && !(b < a); }
};

namespace dstate {

struct SerializationContext {
  int32_t level = 0;
  uint16_t version = 0;
  int32_t extra = 0;
};

class BaseViewElement {
 public:
  virtual ~BaseViewElement() = default;
  // A deep copy of the same type; the channel element's lists stay shared.
  virtual std::unique_ptr<BaseViewElement> clone() const = 0;
  // At level 0 nothing is written and 2000 answered.
  virtual ZTResult serialize(ZTMemWriter& writer, const SerializationContext& context) const = 0;
  // Overwrites the fields the level carries; a short read answers the reader's code.
  virtual ZTResult deserialize(ZTMemReader& reader, const SerializationContext& context) = 0;
};

template <class K>
class KeyedViewElement : public BaseViewElement {
 public:
  using Key = K;
  virtual K getKey() const = 0;
};

// E: the element type itself; K: the key of its views.
template <class E, class K>
class ComposedViewElement : public KeyedViewElement<K> {
 public:
  std::unique_ptr<BaseViewElement> clone() const override { return std::make_unique<E>(static_cast<const E&>(*this)); }
  std::unique_ptr<E> cloneElement() const { return std::make_unique<E>(static_cast<const E&>(*this)); }
};

struct ElementVersion {
  int32_t author = 0;
  uint32_t counter = 0;

  // A higher counter, or at equal counters the lower positive author. An author of 0 or less
  // never wins a tie.
  bool isNewer(const ElementVersion& other) const {
    if (counter != other.counter) return counter > other.counter;
    return author > 0 && author < other.author;
  }
  friend bool operator==(const ElementVersion&, const ElementVersion&) = default;
};

class VersionedElement {
 public:
  virtual ~VersionedElement() = default;
  const ElementVersion& version() const { return version_; }
  // 2005, keeping the current version, when that one is newer than `version`.
  ZTResult assign(const ElementVersion& version) {
    if (version_.isNewer(version)) return ZTError::eBadParameter;
    version_ = version;
    return ZTError::eNoError;
  }

 protected:
  ElementVersion version_;
};

}  // namespace dstate
}  // namespace comm::session::mcast
