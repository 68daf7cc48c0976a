// Sequential big-endian writing and reading for the connect exchange: after the first failure
// every further step does nothing and the failure stays. Block lengths read from a peer are
// checked against the bytes present before anything is reserved.
#pragma once

#include <cstdint>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace comm::session::handler {

class WireOut {
 public:
  explicit WireOut(ZTMemWriter& writer) : writer_(writer) {}
  void u8(uint32_t v) { step([&] { return writer_.writeUInt8(static_cast<uint8_t>(v)); }); }
  void u16(uint32_t v) { step([&] { return writer_.writeUInt16(static_cast<uint16_t>(v)); }); }
  void u32(uint32_t v) { step([&] { return writer_.writeUInt32(v); }); }
  void u64(uint64_t v) { step([&] { return writer_.writeUInt64(v); }); }
  void bytes(const ZTMemBlock& block) {
    if (block.size()) step([&] { return writer_.writeBytes(block.data(), block.size()); });
  }
  // A u16 length and the bytes; 2005 for a block the length cannot name.
  void block16(const ZTMemBlock& block) {
    if (block.size() > 0xffff) fail(ZTError::eBadParameter);
    u16(block.size());
    bytes(block);
  }
  void text(const ZTString& value) { step([&] { return writer_.writeString(value); }); }
  // Room for the length field; patched by endFrame with the bytes from `start` on.
  uint32_t beginFrame() {
    const uint32_t start = writer_.position();
    u16(0);
    return start;
  }
  void endFrame(uint32_t start) {
    const uint32_t end = writer_.position();
    if (end - start > 0xffff) fail(ZTError::eBadParameter);
    step([&] { return writer_.setPosition(start); });
    u16(end - start);
    step([&] { return writer_.setPosition(end); });
  }
  void fail(ZTResultCode code) {
    if (!result_.isError()) result_ = code;
  }
  const ZTResult& result() const { return result_; }

 private:
  template <class Step>
  void step(Step&& write) {
    if (!result_.isError()) result_ = write();
  }
  ZTMemWriter& writer_;
  ZTResult result_{ZTError::eNoError};
};

class WireIn {
 public:
  explicit WireIn(ZTMemReader& reader) : reader_(reader) {}
  uint8_t u8() {
    uint8_t v = 0;
    if (!result_.isError()) result_ = reader_.readUInt8(v);
    return v;
  }
  uint16_t u16() {
    uint16_t v = 0;
    if (!result_.isError()) result_ = reader_.readUInt16(v);
    return v;
  }
  uint32_t u32() {
    uint32_t v = 0;
    if (!result_.isError()) result_ = reader_.readUInt32(v);
    return v;
  }
  uint64_t u64() {
    uint64_t v = 0;
    if (!result_.isError()) result_ = reader_.readUInt64(v);
    return v;
  }
  void bytes(uint32_t count, ZTMemBlock& out) {
    if (result_.isError()) return;
    if (reader_.remaining() < count) {
      result_ = ZTError::eEnd;
      return;
    }
    if (out.resize(count) != ZTError::eNoError) {
      result_ = ZTError::eNoMemory;
      return;
    }
    if (count) result_ = reader_.readBytes(out.data(), count);
  }
  void block16(ZTMemBlock& out) { bytes(u16(), out); }
  void text(ZTString& out) {
    if (!result_.isError()) result_ = reader_.readString(out);
  }
  void fail(ZTResultCode code) {
    if (!result_.isError()) result_ = code;
  }
  bool ok() const { return !result_.isError(); }
  const ZTResult& result() const { return result_; }

 private:
  ZTMemReader& reader_;
  ZTResult result_{ZTError::eNoError};
};

}  // namespace comm::session::handler
