// MSharedObj: one shared object of a shared space (a named property bag that one participant
// writes and every participant receives), or one committed or received state of it. The
// container holds the object's content; the members beside it are the space's bookkeeping and are
// never put into the container itself.
//
// The packet form, in which a state travels: the uncompressed length n (big-endian 32 bits,
// counting the text's terminating zero), the compressed length m (big-endian 32 bits) and m bytes
// of one zlib stream (level 9) of the container's bare XML text in UTF-8 with its zero. For the
// transfer the text also holds "_name" (string) and "_timestamp" (64-bit integer).
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

class MSharedSpace;

class MSharedObj : public ZTContainer {
 public:
  // The largest text a received packet may announce: a bound on what one packet makes us allocate.
  static constexpr uint32_t kMaxPacketText = 16u << 20;

  // The space is not owned.
  MSharedObj(const ZTString& name, int32_t owner, MSharedSpace* space);
  // Copies the container's members and all six members.
  MSharedObj(const MSharedObj& other);
  MSharedObj& operator=(const MSharedObj&) = delete;
  ~MSharedObj() override = default;

  // 2000.
  virtual ZTResult setName(const ZTString& name);

  // The packet of the current content with the name and timestamp; the container is left as it
  // was. Serialisation or compression failures are returned.
  ZTResult writePacket(ZTMemBlock& packet) const;
  // Replaces the content by the packet's and takes the name and timestamp out of it. 2017 for a
  // packet that is cut short, announces more than kMaxPacketText or does not inflate to exactly
  // the announced text; the container's parse failure otherwise.
  ZTResult readPacket(const uint8_t* data, uint32_t size);

  int32_t owner;
  MSharedSpace* space;
  ZTString name;
  int64_t timestamp = 0;
  uint32_t filingValue = 0;
  // 0 until the first commit numbers the object.
  uint32_t objectNumber = 0;
};

// The class every record is made as.
class MSharedObjState : public MSharedObj {
 public:
  using MSharedObj::MSharedObj;
  MSharedObjState(const MSharedObjState& other) = default;
  ~MSharedObjState() override = default;
};
