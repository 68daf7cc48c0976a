// A stream link that transforms every byte between a socket's readers and writers and the link
// below: outgoing data is encoded by a codec before it goes down, incoming bytes are decoded
// after they come up. The TLS link of a secured connection is one, with a codec that protects and
// processes TLS records.
//
// It buffers both ways so that the non-blocking link below may take or deliver part of a block:
// encoded output the next link did not take goes first at the next write or flush, decoded input
// the caller's buffer could not hold comes first at the next read.
#pragma once

#include <cstdint>
#include <memory>

#include "net/socket/JStreamLink.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace comm::dodiv {

class PacketCodec {
 public:
  virtual ~PacketCodec() = default;
  // Encodes all of the data through the writer.
  virtual ZTResult protect(const void* data, uint32_t length, ZTMemWriter& out) = 0;
  // Decodes all of the received bytes (a partial unit stays inside the codec) through the writer.
  virtual ZTResult process(ZTMemReader& received, ZTMemWriter& out) = 0;
};

class JSocketPacketFilter : public JStreamLink {
 public:
  // What one read takes from the link below at most. A TLS record is at most 16 KiB and its
  // header; one read of that size lets a whole record be decoded at once.
  static constexpr uint32_t kReceiveBytes = 16384 + 325;

  // The initial bytes, when given, are the first that read delivers (the plaintext that arrived
  // with the end of a handshake).
  explicit JSocketPacketFilter(std::shared_ptr<PacketCodec> codec, const void* initial = nullptr,
                               uint32_t initialLength = 0);

  void setNext(std::shared_ptr<JStreamLink> next) override;
  // With encoded bytes still pending that cannot all go now, nothing new is taken (written 0).
  // Otherwise all of the data is taken: what the link below cannot take now waits in the filter.
  ZTResult write(const void* data, uint32_t length, uint32_t& written) override;
  // 2024 when nothing is decoded yet (the link below has nothing either). Bytes decoded before a
  // codec failure or the peer's close message are delivered first; then that answer stays.
  ZTResult read(void* buffer, uint32_t size, uint32_t& got) override;
  ZTResultCode flush() override;
  // 1001 while encoded bytes wait to go down.
  ZTResultCode hasBufferedInput() override;
  // Decoded bytes not delivered yet, with those of the links below.
  uint32_t undeliveredInput() override { return decodedEnd_ - decodedAt_ + JStreamLink::undeliveredInput(); }

 private:
  // Pending encoded bytes to the next link; fills the flush status.
  ZTResult flushPending(ZTResultCode& status);
  uint32_t deliver(uint8_t* into, uint32_t room);

  std::shared_ptr<PacketCodec> codec_;
  JStreamLink* below_ = nullptr;
  ZTMemBlock received_;
  ZTMemBlock decoded_;
  uint32_t decodedAt_ = 0;
  uint32_t decodedEnd_ = 0;
  ZTMemBlock encoded_;
  uint32_t encodedEnd_ = 0;
  uint32_t flushed_ = 0;
  bool failed_ = false;
  ZTResult failure_;
};

}  // namespace comm::dodiv
