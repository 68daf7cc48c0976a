// ZTDataPipeMessage: one pipe command frame — command byte, 32-bit big-endian payload length,
// payload — either being cut out of the received byte stream or queued whole for sending.
//
// Incoming frames are fed chunk by chunk: the command byte is taken by parseMessages, the length
// and payload by read, so a frame may be split at any byte. Lengths above kMaxFramePayload are
// refused (eBadFormat) before anything is allocated.
#pragma once
#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"

// Whoever handles finished frames (the pipe).
class IDataPipeMessageSink {
 public:
  virtual ~IDataPipeMessageSink() = default;
  // The payload is null for a frame of length 0.
  virtual ZTResult IncomingMessage(uint8_t command, const ZTMemBlockPtr& payload) = 0;
};

class ZTDataPipeMessage {
 public:
  static constexpr int32_t eReadingLength = 0;
  static constexpr int32_t eReadingPayload = 1;
  static constexpr int32_t eComplete = 2;

  explicit ZTDataPipeMessage(uint8_t command) : command_(command) {}
  // A complete outgoing frame (command byte first).
  static std::shared_ptr<ZTDataPipeMessage> forFrame(const ZTMemBlockPtr& frame);
  ~ZTDataPipeMessage() = default;

  // eNoError, or eIncomplete while fewer than 4 length bytes are there (nothing consumed).
  ZTResult read(ZTMemReader& reader);
  // ePreconditionFailed without a sink or before the frame is complete.
  ZTResult dispatch(IDataPipeMessageSink* sink) const;

  uint8_t command() const { return command_; }
  int32_t state() const { return state_; }
  const ZTMemBlockPtr& payload() const { return payload_; }
  const ZTMemBlockPtr& frame() const { return payload_; }

 private:
  ZTResult allocatePayload(uint32_t length);
  ZTResult readPayload(ZTMemReader& reader);

  uint8_t command_;
  int32_t state_ = eReadingLength;
  ZTMemBlockPtr payload_;
  uint32_t filled_ = 0;
};

// Cuts a received chunk into frames and dispatches each to `sink`. `underWay` holds a frame cut
// off at the end of a chunk and continues it with the next one (eIncomplete is answered then).
// A dispatch error is logged and parsing goes on; a reading error ends it.
ZTResult parseMessages(std::unique_ptr<ZTDataPipeMessage>& underWay, ZTMemReader& chunk, IDataPipeMessageSink* sink);

// A frame of `length + 5` bytes with `data` copied in (no payload for length 0 or less).
ZTResult buildPipeFrame(uint8_t command, const void* data, int32_t length, ZTMemBlockPtr& frame);
// A writer over a new frame with its command byte and a length placeholder written; the queue
// fills in the length.
ZTResult startPipeFrame(uint8_t command, ZTMemBlockPtr& frame, ZTMemWriter& writer);
// Rewrites the length field when it does not match the frame's size; false for a frame shorter
// than its header.
bool fixFrameLength(ZTMemBlock& frame);
