#include "transfer/pipe/ZTDataPipeMessage.h"

#include <algorithm>
#include <cstring>

#include "transfer/pipe/DataPipeDefs.h"

std::shared_ptr<ZTDataPipeMessage> ZTDataPipeMessage::forFrame(const ZTMemBlockPtr& frame) {
  auto message = std::make_shared<ZTDataPipeMessage>(frame && frame->size() ? frame->data()[0] : 0);
  message->payload_ = frame;
  message->state_ = eComplete;
  return message;
}

ZTResult ZTDataPipeMessage::allocatePayload(uint32_t length) {
  if (length > datapipe::kMaxFramePayload) return ztErrorAt(ZTError::eBadFormat, u"frame length too large", ZT_HERE);
  auto block = std::make_shared<ZTMemBlock>();
  if (block->resizeForOverwrite(length) != ZTError::eNoError) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  payload_ = std::move(block);
  filled_ = 0;
  return ZTError::eNoError;
}

ZTResult ZTDataPipeMessage::readPayload(ZTMemReader& reader) {
  const uint32_t count = std::min(reader.remaining(), payload_->size() - filled_);
  if (count) {
    ZTResult r = reader.readBytes(payload_->data() + filled_, count);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    filled_ += count;
  }
  if (filled_ == payload_->size()) state_ = eComplete;
  return ZTError::eNoError;
}

ZTResult ZTDataPipeMessage::read(ZTMemReader& reader) {
  if (state_ == eReadingLength) {
    if (reader.remaining() < 4) return ZTError::eIncomplete;
    uint32_t length = 0;
    ZTResult r = reader.readUInt32(length);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (length == 0) {
      state_ = eComplete;
      return ZTError::eNoError;
    }
    r = allocatePayload(length);
    if (r.isError()) return r;
    state_ = eReadingPayload;
  }
  if (state_ == eReadingPayload) return readPayload(reader);
  return ZTError::eNoError;
}

ZTResult ZTDataPipeMessage::dispatch(IDataPipeMessageSink* sink) const {
  if (!sink || state_ != eComplete) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return sink->IncomingMessage(command_, payload_);
}

ZTResult parseMessages(std::unique_ptr<ZTDataPipeMessage>& underWay, ZTMemReader& chunk, IDataPipeMessageSink* sink) {
  if (chunk.remaining() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  while (chunk.remaining() > 0) {
    if (!underWay) {
      uint8_t command = 0;
      ZTResult r = chunk.readUInt8(command);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      underWay = std::make_unique<ZTDataPipeMessage>(command);
    }
    ZTResult r = underWay->read(chunk);
    if (r.isError() && r.getCode() != ZTError::eIncomplete) return r;
    if (underWay->state() != ZTDataPipeMessage::eComplete) return ZTError::eIncomplete;
    r = underWay->dispatch(sink);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    underWay.reset();
  }
  return ZTError::eNoError;
}

ZTResult buildPipeFrame(uint8_t command, const void* data, int32_t length, ZTMemBlockPtr& frame) {
  const uint32_t payload = length > 0 ? static_cast<uint32_t>(length) : 0;
  auto block = std::make_shared<ZTMemBlock>();
  if (block->resizeForOverwrite(payload + datapipe::kFrameHeader) != ZTError::eNoError)
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  uint8_t* p = block->data();
  p[0] = command;
  p[1] = uint8_t(payload >> 24);
  p[2] = uint8_t(payload >> 16);
  p[3] = uint8_t(payload >> 8);
  p[4] = uint8_t(payload);
  if (payload) std::memcpy(p + datapipe::kFrameHeader, data, payload);
  frame = std::move(block);
  return ZTError::eNoError;
}

ZTResult startPipeFrame(uint8_t command, ZTMemBlockPtr& frame, ZTMemWriter& writer) {
  frame = std::make_shared<ZTMemBlock>();
  ZTResult r = writer.reset(frame);
  if (!r.isError()) r = writer.writeUInt8(command);
  if (!r.isError()) r = writer.writeUInt32(0);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

bool fixFrameLength(ZTMemBlock& frame) {
  if (frame.size() < datapipe::kFrameHeader) return false;
  const uint32_t real = frame.size() - datapipe::kFrameHeader;
  uint8_t* p = frame.data();
  const uint32_t written = (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4];
  if (written != real) {
    p[1] = uint8_t(real >> 24);
    p[2] = uint8_t(real >> 16);
    p[3] = uint8_t(real >> 8);
    p[4] = uint8_t(real);
  }
  return true;
}
