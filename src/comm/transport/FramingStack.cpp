#include "comm/transport/FramingStack.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "comm/logging/CommLog.h"

namespace comm::transport {

using logging::logLevel;
using logging::logResult;
using stack::PacketList;

uint32_t FramingConfig::frameLimit() const {
  return longFrames() ? maxFrameSize : std::min(maxFrameSize, kShortFrameLimit);
}

void FramingConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  config::addConfigPair(pairs, u"frameType", frameType);
}

ZTResult Framer::frameLength(const stack::StackPacket& packet, uint32_t& length) const {
  const uint32_t preludeSize = long_ ? 5 : 3;
  const uint32_t headerLength = packet.serializedSize();
  if (headerLength > kMaxFrameHeader) {
    logLevel(ZTLogLevel::eError, tag_, u"_writeHeader: header exceeds size limit: %u\n", headerLength);
    return ZTError::eBadFormat;
  }
  const uint32_t payloadSize = packet.payloadSize();
  const uint64_t total = uint64_t{preludeSize} + headerLength + payloadSize;
  if (payloadSize > 0 && total > limit_) {
    logLevel(ZTLogLevel::eError, tag_, u"_writePayload: packet exceeds size limit: %u\n",
             static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)));
    return ZTError::eBadFormat;
  }
  length = static_cast<uint32_t>(total);
  return ZTError::eNoError;
}

void Framer::writeFrame(uint8_t* at, uint32_t length, const stack::StackPacket& packet) const {
  const uint32_t preludeSize = long_ ? 5 : 3;
  const uint32_t headerLength = packet.serializedSize();
  // The prelude, big-endian: the frame's length, then the header's.
  if (long_)
    stack::putUInt32(at, length);
  else
    stack::putUInt16(at, static_cast<uint16_t>(length));
  at[preludeSize - 1] = static_cast<uint8_t>(headerLength);
  packet.serializeTo(at + preludeSize);
  if (packet.payloadSize() > 0)
    std::memcpy(at + preludeSize + headerLength, packet.payloadData(), packet.payloadSize());
}

ZTResult Framer::frame(const PacketList& packets, PacketList& out) {
  // The frames' lengths first: the block is then made at its final size and every byte of it
  // written once, without zeroing it beforehand.
  std::vector<uint32_t> lengths(packets.size(), 0);
  uint64_t total = 0;
  ZTResult first(ZTError::eNoError);
  for (size_t i = 0; i < packets.size(); ++i) {
    if (!packets[i]) continue;
    ZTResult result = frameLength(*packets[i], lengths[i]);
    if (result.isError() || total + lengths[i] > UINT32_MAX) {
      lengths[i] = 0;
      ++stats_.drops;
      if (!first.isError()) first = result.isError() ? result : ZTResult(ZTError::eNoMemory);
      continue;
    }
    total += lengths[i];
  }
  if (total == 0) return first;
  std::shared_ptr<ZTMemBlock> block;
  try {
    block = std::make_shared<ZTMemBlock>();
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  if (block->resizeForOverwrite(static_cast<uint32_t>(total)) != ZTError::eNoError) return ZTError::eNoMemory;
  uint8_t* at = block->data();
  for (size_t i = 0; i < packets.size(); ++i) {
    if (lengths[i] == 0) continue;
    writeFrame(at, lengths[i], *packets[i]);
    at += lengths[i];
  }
  ZTResult made = stack::appendPacket(std::move(block), out);
  return first.isError() ? first : made;
}

Unframer::Unframer(bool longFrames, uint32_t limit, stats::LayerStats& stats)
    : long_(longFrames), limit_(limit), preludeSize_(longFrames ? 5 : 3), stats_(stats) {}

uint32_t Unframer::fill(ZTMemBlock& block, uint32_t& filled, const uint8_t*& data, uint32_t& size) {
  const uint32_t n = std::min(block.size() - filled, size);
  std::memcpy(block.data() + filled, data, n);
  filled += n;
  data += n;
  size -= n;
  return block.size() - filled;
}

uint32_t Unframer::frameLengthAt(const uint8_t* prelude) const {
  return long_ ? (uint32_t{prelude[0]} << 24 | uint32_t{prelude[1]} << 16 | uint32_t{prelude[2]} << 8 | prelude[3])
               : (uint32_t{prelude[0]} << 8 | prelude[1]);
}

ZTResult Unframer::deserializePrelude() {
  const uint32_t frameLength = frameLengthAt(prelude_);
  const uint32_t headerLength = prelude_[preludeSize_ - 1];
  if (frameLength < preludeSize_ + headerLength) {
    logLevel(ZTLogLevel::eError, tag_, u"_deserializePrelude: bad framing header");
    return ZTError::eBadFormat;
  }
  if (frameLength > limit_) {
    logLevel(ZTLogLevel::eError, tag_, u"_deserializePrelude: frame of %u bytes exceeds the limit of %u bytes",
             frameLength, limit_);
    return ZTError::eBadFormat;
  }
  const uint32_t payloadLength = frameLength - preludeSize_ - headerLength;
  state_ = eComplete;
  if (payloadLength > 0) {
    payload_ = std::make_shared<ZTMemBlock>();
    if (payload_->resize(payloadLength) > ZTError::eNoError) return ZTError::eNoMemory;
    state_ = ePayload;
  }
  if (headerLength > 0) {
    header_ = std::make_shared<ZTMemBlock>();
    if (header_->resize(headerLength) > ZTError::eNoError) return ZTError::eNoMemory;
    state_ = eHeader;
  }
  return ZTError::eNoError;
}

ZTResult Unframer::complete(PacketList& out) {
  ZTResult result(ZTError::eNoError);
  if (header_ || payload_) {
    stack::StackPacketPtr packet;
    result = header_ ? stack::makePacket(header_, payload_, packet) : stack::makePacket(payload_, packet);
    if (!result.isError()) out.push_back(std::move(packet));
  }
  state_ = ePrelude;
  preludeFilled_ = headerFilled_ = payloadFilled_ = 0;
  header_.reset();
  payload_.reset();
  return result;
}

bool Unframer::takeWhole(const std::shared_ptr<ZTMemBlock>& chunk, const uint8_t*& data, uint32_t& size,
                         PacketList& out, ZTResult& result) {
  if (state_ != ePrelude || preludeFilled_ != 0 || size < preludeSize_) return false;
  const uint32_t frameLength = frameLengthAt(data);
  const uint32_t headerLength = data[preludeSize_ - 1];
  // Bad lengths take the byte-by-byte path, which reports them.
  if (frameLength > size || frameLength > limit_ || frameLength < preludeSize_ + headerLength) return false;
  const uint32_t payloadLength = frameLength - preludeSize_ - headerLength;
  if (headerLength > 0 || payloadLength > 0) {
    stack::StackPacketPtr packet;
    result = stack::makePacket(nullptr, packet);
    if (result.isError()) return true;
    const auto base = static_cast<uint32_t>(data - chunk->data()) + preludeSize_;
    if (headerLength > 0)
      packet->window().reset(std::shared_ptr<const ZTMemBlock>(chunk), base, base + headerLength);
    if (payloadLength > 0) {
      result = packet->setPayloadRange(chunk, base + headerLength, payloadLength);
      if (result.isError()) return true;
    }
    out.push_back(std::move(packet));
  }
  data += frameLength;
  size -= frameLength;
  result = ZTError::eNoError;
  return true;
}

ZTResult Unframer::consume(const std::shared_ptr<ZTMemBlock>& chunk, PacketList& out) {
  const uint8_t* data = chunk->data();
  uint32_t size = chunk->size();
  while (size > 0 || state_ == eComplete) {
    // A frame that lies whole in the chunk stays there: its packet's window covers its header
    // bytes and its payload is the range after them.
    ZTResult whole(ZTError::eNoError);
    if (takeWhole(chunk, data, size, out, whole)) {
      if (whole.isError()) return whole;
      continue;
    }
    if (state_ == ePrelude) {
      const uint32_t n = std::min(preludeSize_ - preludeFilled_, size);
      std::memcpy(prelude_ + preludeFilled_, data, n);
      preludeFilled_ += n;
      data += n;
      size -= n;
      if (preludeFilled_ < preludeSize_) return ZTError::eNoError;
      ZTResult result = deserializePrelude();
      if (result.isError()) return result;
    }
    if (state_ == eHeader) {
      if (fill(*header_, headerFilled_, data, size) > 0) return ZTError::eNoError;
      state_ = payload_ ? ePayload : eComplete;
    }
    if (state_ == ePayload) {
      if (fill(*payload_, payloadFilled_, data, size) > 0) return ZTError::eNoError;
      state_ = eComplete;
    }
    if (state_ == eComplete) {
      ZTResult result = complete(out);
      if (result.isError()) return result;
    }
  }
  return ZTError::eNoError;
}

ZTResult Unframer::unframe(const PacketList& chunks, PacketList& out) {
  if (lost_) return ZTError::eBadStatus;
  for (const auto& chunk : chunks) {
    if (!chunk || chunk->payloadSize() == 0) continue;
    ZTResult result = consume(chunk->payload(), out);
    if (!result.isError()) continue;
    lost_ = true;
    ++stats_.drops;
    logResult(result, ZTLogLevel::eError, tag_, u"unframe: we've lost alignment - all is lost");
    return result;
  }
  return ZTError::eNoError;
}

FramingStack::FramingStack(std::shared_ptr<FramingConfig> config, std::shared_ptr<stats::LayerStats> stats)
    : config_(stack::recordOrDefault(std::move(config))),
      stats_(stack::recordOrDefault(std::move(stats))),
      framer_(config_->longFrames(), config_->frameLimit(), *stats_),
      unframer_(config_->longFrames(), config_->frameLimit(), *stats_) {}

void FramingStack::pull(PacketList& packets) {
  PacketList pulled;
  pulled.reserve(stack::kPullReserve);
  ZTResult result = links().pull(pulled);
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error pulling from top stack");
  stats_->pulls.add(static_cast<int64_t>(pulled.size()));
  result = framer_.frame(pulled, packets);
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error framing one or more packets");
}

void FramingStack::push(PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  if (unframer_.lostAlignment()) {
    stats_->drops += static_cast<int64_t>(packets.size());
    return;
  }
  PacketList frames;
  frames.reserve(stack::kPullReserve);
  ZTResult result = unframer_.unframe(packets, frames);
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, logPrefix(), u"push: error unframing packets");
    stack::raiseError(stackContext());
    return;
  }
  result = links().push(frames);
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"push: error pushing packets to top stack");
}

void FramingStack::handleInbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eError, u"handleInbound: received spurious event: %d", event);
}

}  // namespace comm::transport
