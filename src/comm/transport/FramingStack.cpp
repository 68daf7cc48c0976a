#include "comm/transport/FramingStack.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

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

ZTResultCode Framer::tooLong(uint32_t headerLength, uint64_t total) const {
  if (headerLength > kMaxFrameHeader) {
    logLevel(ZTLogLevel::eError, tag_, u"_writeHeader: header exceeds size limit: %u\n", headerLength);
  } else {
    logLevel(ZTLogLevel::eError, tag_, u"_writePayload: packet exceeds size limit: %u\n",
             static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)));
  }
  return ZTError::eBadFormat;
}

// A pull's packets, or a train's cars: one frame each.
class Framer::ListSource {
 public:
  explicit ListSource(const PacketList& packets) : packets_(packets) {}
  size_t size() const { return packets_.size(); }
  bool present(size_t i) const { return packets_[i] != nullptr; }
  uint32_t headerSize(size_t i) const { return packets_[i]->serializedSize(); }
  uint32_t payloadSize(size_t i) const { return packets_[i]->payloadSize(); }
  void writeHeaders(size_t i, uint8_t* at) const { packets_[i]->serializeTo(at); }
  const uint8_t* payloadData(size_t i) const { return packets_[i]->payloadData(); }

 private:
  const PacketList& packets_;
};

class Framer::TrainSource {
 public:
  explicit TrainSource(const stack::PacketTrain& train) : train_(train) {}
  size_t size() const { return train_.size(); }
  bool present(size_t) const { return true; }
  uint32_t headerSize(size_t i) const { return train_.headerSize(i); }
  uint32_t payloadSize(size_t i) const { return train_.payloadSize(i); }
  void writeHeaders(size_t i, uint8_t* at) const { train_.writeHeaders(i, at); }
  const uint8_t* payloadData(size_t i) const { return train_.payloadData(i); }

 private:
  const stack::PacketTrain& train_;
};

TVQ_HOT_PATH ZTResult Framer::frame(const PacketList& packets, PacketList& out) {
  return frameAll(ListSource(packets), out);
}

TVQ_HOT_PATH ZTResult Framer::frame(const stack::PacketTrain& train, PacketList& out) {
  // Every car of a pull nearly always fits its frame: the lengths are added up in one pass and
  // the frames written in a second. A car that does not fit takes the path that drops it.
  const size_t cars = train.size();
  if (cars > stack::kPullReserve) return frameAll(TrainSource(train), out);
  const uint32_t prelude = preludeSize();
  // Each car's header size is found once (a car carrying its load's headers asks the load).
  uint32_t headers[stack::kPullReserve];
  uint64_t total = 0;
  for (size_t i = 0; i < cars; ++i) {
    const uint32_t header = headers[i] = train.headerSize(i);
    const uint32_t payload = train.payloadSize(i);
    const uint64_t frame = uint64_t{prelude} + header + payload;
    if (header > kMaxFrameHeader || (payload > 0 && frame > limit_)) return frameAll(TrainSource(train), out);
    total += frame;
  }
  if (total == 0) return ZTError::eNoError;
  if (total > UINT32_MAX) return frameAll(TrainSource(train), out);
  stack::StackPacketPtr packet;
  const ZTResultCode code = takeOutput(static_cast<uint32_t>(total), packet);
  if (code != ZTError::eNoError) return code;
  // The writes below may alias anything as far as the compiler knows: what every frame needs
  // is held in locals.
  const bool longFrames = long_;
  uint8_t* at = packet->payloadBlock()->data();
  for (size_t i = 0; i < cars; ++i) {
    const uint32_t header = headers[i];
    const uint32_t payload = train.payloadSize(i);
    const uint32_t frame = prelude + header + payload;
    uint8_t* headers = writePrelude(at, frame, header, longFrames);
    train.writeHeaders(i, headers);
    if (payload > 0) std::memcpy(headers + header, train.payloadData(i), payload);
    at += frame;
  }
  try {
    out.push_back(sent_ = std::move(packet));
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode Framer::takeOutput(uint32_t total, stack::StackPacketPtr& packet) {
  // The last train's packet and its block serve again once the layers below have let go of both
  // and left nothing on the packet.
  if (sent_.use_count() == 1 && !sent_->hasContent() && sent_->payloadBlock().use_count() == 1 &&
      (sent_->payloadSize() == total || takeBlockOfSize(total))) {
    packet = std::move(sent_);
    return ZTError::eNoError;
  }
  sent_.reset();
  std::shared_ptr<ZTMemBlock> block;
  if (!spare_.takeBackOrMake(block)) return ZTError::eNoMemory;
  if (block->resizeForOverwrite(total) != ZTError::eNoError) return ZTError::eNoMemory;
  return stack::makePacket(std::move(block), packet).getCode();
}

TVQ_HOT_PATH bool Framer::takeBlockOfSize(uint32_t total) {
  // Pulls come in a few sizes (a full budget, the window's last cars before an acknowledgement,
  // an acknowledgement alone): each size keeps a block, so that none is made again, and the
  // block of the common size stays the one written every time.
  std::shared_ptr<ZTMemBlock> block;
  sent_->swapPayload(block);
  if (spare_.exchange(block, total)) {
    sent_->swapPayload(block);
    return true;
  }
  std::shared_ptr<ZTMemBlock> made;
  if (!stack::LentBlocks<3>::make(made) || made->resizeForOverwrite(total) != ZTError::eNoError) {
    sent_->swapPayload(block);
    return false;
  }
  spare_.lend(std::move(block));
  sent_->swapPayload(made);
  return true;
}

template <class Source>
TVQ_HOT_PATH ZTResult Framer::frameAll(const Source& source, PacketList& out) {
  // A pull brings few packets: their sizes are noted on the stack.
  Sizes inPlace[stack::kPullReserve];
  if (source.size() <= stack::kPullReserve) return frameInto(source, inPlace, out);
  std::vector<Sizes> sizes;
  try {
    sizes.resize(source.size());
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  return frameInto(source, sizes.data(), out);
}

template <class Source>
TVQ_HOT_PATH ZTResult Framer::frameInto(const Source& source, Sizes* sizes, PacketList& out) {
  // The frames' lengths first: the block is then made at its final size and every byte of it
  // written once, without zeroing it beforehand.
  uint64_t total = 0;
  ZTResult first(ZTError::eNoError);
  for (size_t i = 0; i < source.size(); ++i) {
    sizes[i].frame = 0;
    if (!source.present(i)) continue;
    const ZTResultCode code = frameLength(source.headerSize(i), source.payloadSize(i), sizes[i]);
    if (code > ZTError::eNoError || total + sizes[i].frame > UINT32_MAX) {
      sizes[i].frame = 0;
      ++stats_.drops;
      if (!first.isError()) first = code > ZTError::eNoError ? code : ZTError::eNoMemory;
      continue;
    }
    total += sizes[i].frame;
  }
  if (total == 0) return first;
  std::shared_ptr<ZTMemBlock> block;
  if (!spare_.takeBackOrMake(block)) return ZTError::eNoMemory;
  if (block->resizeForOverwrite(static_cast<uint32_t>(total)) != ZTError::eNoError) return ZTError::eNoMemory;
  uint8_t* at = block->data();
  for (size_t i = 0; i < source.size(); ++i) {
    const Sizes& size = sizes[i];
    if (size.frame == 0) continue;
    uint8_t* headers = writePrelude(at, size.frame, size.header, long_);
    source.writeHeaders(i, headers);
    if (size.payload > 0) std::memcpy(headers + size.header, source.payloadData(i), size.payload);
    at += size.frame;
  }
  spare_.lend(block);
  ZTResult made = stack::appendPacket(std::move(block), out);
  return first.isError() ? first : made;
}

Unframer::Unframer(bool longFrames, uint32_t limit, stats::LayerStats& stats)
    : long_(longFrames), limit_(limit), preludeSize_(longFrames ? 5 : 3), stats_(stats) {}

TVQ_HOT_PATH uint32_t Unframer::fill(uint32_t end, const uint8_t*& data, uint32_t& size) {
  const uint32_t n = std::min(end - filled_, size);
  std::memcpy(frame_->data() + filled_, data, n);
  filled_ += n;
  data += n;
  size -= n;
  return end - filled_;
}

TVQ_HOT_PATH ZTResult Unframer::deserializePrelude() {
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
  headerLength_ = headerLength;
  payloadLength_ = frameLength - preludeSize_ - headerLength;
  filled_ = 0;
  state_ = headerLength_ > 0 ? eHeader : payloadLength_ > 0 ? ePayload : eComplete;
  if (state_ == eComplete) return ZTError::eNoError;
  // A block of an earlier gathered frame serves again once its packets are gone.
  if (!spares_.takeBackOrMake(frame_)) return ZTError::eNoMemory;
  // Every byte is received into it before the frame's packet is made.
  if (frame_->resizeForOverwrite(headerLength_ + payloadLength_) != ZTError::eNoError) return ZTError::eNoMemory;
  return ZTError::eNoError;
}

// The chunk being read, as each form of output needs it.
struct Unframer::Chunk {
  // The caller's entry: empty once its reference is taken (a spent list's).
  const stack::StackPacketPtr& packet;
  const std::shared_ptr<ZTMemBlock>& block;
  // Lists: the windows of the frames taken whole share this one reference's type.
  std::shared_ptr<const ZTMemBlock> window;
  // Trains: the chunk's place among the loads, once a frame lying in it is taken.
  int32_t load = -1;
  // The same entry when the list is spent: its reference may be moved instead of copied.
  stack::StackPacketPtr* spent = nullptr;
};

int32_t Unframer::addChunkLoad(Chunk& chunk, stack::PacketTrain& out) {
  chunk.load = chunk.spent ? out.addLoad(std::move(*chunk.spent)) : out.addLoad(chunk.packet);
  return chunk.load;
}

// In line: every read brings a few.
inline ZTResultCode Unframer::addWhole(Chunk& chunk, uint32_t base, uint32_t header, uint32_t payload,
                                       stack::PacketTrain& out) {
  if (chunk.load < 0 && addChunkLoad(chunk, out) < 0) return ZTError::eNoMemory;
  // takeWhole found the frame inside the chunk.
  return out.addFrameAt(static_cast<uint32_t>(chunk.load), chunk.block->data(), base, header, base + header, payload);
}

TVQ_HOT_PATH ZTResult Unframer::addGathered(PacketList& out) {
  // The header bytes are the packet's window, the payload the rest of the same block.
  stack::StackPacketPtr packet;
  ZTResult result(ZTError::eNoError);
  if (payloadLength_ > 0 && headerLength_ > 0) {
    // The gathered frame holds both: only memory can fail.
    packet = stack::StackPacket::slice(frame_, headerLength_, payloadLength_);
    if (!packet) result = ZTError::eNoMemory;
  } else {
    result = stack::makePacket(payloadLength_ > 0 ? frame_ : nullptr, packet);
  }
  if (!result.isError() && headerLength_ > 0)
    packet->window().reset(std::shared_ptr<const ZTMemBlock>(frame_), 0, headerLength_);
  if (!result.isError()) out.push_back(std::move(packet));
  return result;
}

TVQ_HOT_PATH ZTResult Unframer::addGathered(stack::PacketTrain& out) {
  stack::StackPacketPtr load;
  ZTResult result = stack::makePacket(frame_, load);
  if (result.isError()) return result;
  const int32_t at = out.addLoad(std::move(load));
  if (at < 0) return ZTError::eNoMemory;
  // The block was made to hold the header and the payload.
  return out.addFrameAt(static_cast<uint32_t>(at), frame_->data(), 0, headerLength_, headerLength_, payloadLength_);
}

template <class Out>
TVQ_HOT_PATH ZTResult Unframer::complete(Out& out) {
  ZTResult result(ZTError::eNoError);
  if (frame_) result = addGathered(out);
  state_ = ePrelude;
  preludeFilled_ = filled_ = 0;
  if (frame_) spares_.lend(std::move(frame_));
  return result;
}

TVQ_HOT_PATH ZTResultCode Unframer::addWhole(Chunk& chunk, uint32_t base, uint32_t header, uint32_t payload,
                                           PacketList& out) {
  stack::StackPacketPtr packet;
  if (payload > 0) {
    // The frame lies whole in the chunk: only memory can fail.
    packet = stack::StackPacket::slice(chunk.block, base + header, payload);
    if (!packet) return ZTError::eNoMemory;
  } else {
    const ZTResultCode code = stack::makePacket(nullptr, packet).getCode();
    if (code != ZTError::eNoError) return code;
  }
  if (header > 0) packet->window().reset(chunk.window, base, base + header);
  out.push_back(std::move(packet));
  return ZTError::eNoError;
}

template <class Out>
TVQ_HOT_PATH bool Unframer::takeWhole(Chunk& chunk, const uint8_t*& data, uint32_t& size, Out& out,
                                      ZTResultCode& code) {
  if (state_ != ePrelude || preludeFilled_ != 0 || size < preludeSize_) return false;
  const uint32_t frameLength = frameLengthAt(data);
  const uint32_t headerLength = data[preludeSize_ - 1];
  // Bad lengths take the byte-by-byte path, which reports them.
  if (frameLength > size || frameLength > limit_ || frameLength < preludeSize_ + headerLength) return false;
  const uint32_t payloadLength = frameLength - preludeSize_ - headerLength;
  code = ZTError::eNoError;
  if (headerLength > 0 || payloadLength > 0) {
    const auto base = static_cast<uint32_t>(data - chunk.block->data()) + preludeSize_;
    code = addWhole(chunk, base, headerLength, payloadLength, out);
    if (code != ZTError::eNoError) return true;
  }
  data += frameLength;
  size -= frameLength;
  return true;
}

TVQ_HOT_PATH bool Unframer::takeCut(Chunk& chunk, const uint8_t*& data, uint32_t& size,
                                   const stack::PacketTrain& out) {
  if (state_ != ePrelude || preludeFilled_ != 0 || size < preludeSize_) return false;
  const uint32_t frameLength = frameLengthAt(data);
  const uint32_t headerLength = data[preludeSize_ - 1];
  // Bad lengths take the byte-by-byte path, which reports them; a cut header is gathered.
  if (frameLength <= size || frameLength > limit_ || frameLength < preludeSize_ + headerLength ||
      size < preludeSize_ + headerLength || frameLength == preludeSize_ + headerLength)
    return false;
  const auto base = static_cast<uint32_t>(data - chunk.block->data()) + preludeSize_;
  // The read is held until the next brings the rest: the train's reference is shared, a spent
  // list's taken.
  if (chunk.load >= 0)
    cut_.read = out.load(static_cast<size_t>(chunk.load));
  else if (chunk.spent)
    cut_.read = std::move(*chunk.spent);
  else
    cut_.read = chunk.packet;
  cut_.load = chunk.load;
  cut_.call = calls_;
  cut_.windowOffset = base;
  cut_.offset = base + headerLength;
  cut_.size = size - preludeSize_ - headerLength;
  headerLength_ = headerLength;
  payloadLength_ = frameLength - preludeSize_ - headerLength;
  // As the gathered frame would be, waiting for the rest of its payload.
  state_ = ePayload;
  data += size;
  size = 0;
  return true;
}

TVQ_HOT_PATH ZTResultCode Unframer::finishCut(Chunk& chunk, const uint8_t*& data, uint32_t& size,
                                            stack::PacketTrain& out) {
  const uint32_t rest = payloadLength_ - cut_.size;
  stack::StackPacketPtr read = std::move(cut_.read);
  if (rest > size) {
    // The rest spans more reads: the frame is gathered from what has arrived so far.
    if (!spares_.takeBackOrMake(frame_)) return ZTError::eNoMemory;
    if (frame_->resizeForOverwrite(headerLength_ + payloadLength_) != ZTError::eNoError) return ZTError::eNoMemory;
    std::memcpy(frame_->data(), read->payloadBlock()->data() + cut_.windowOffset, headerLength_ + cut_.size);
    filled_ = headerLength_ + cut_.size;
    return ZTError::eNoError;
  }
  int32_t head = cut_.call == calls_ ? cut_.load : -1;
  if (head < 0) head = out.addLoad(std::move(read));
  if (head < 0 || (chunk.load < 0 && addChunkLoad(chunk, out) < 0)) return ZTError::eNoMemory;
  const ZTResultCode code = out.addCutFrame(static_cast<uint32_t>(head), cut_.windowOffset, headerLength_, cut_.offset,
                                            cut_.size, static_cast<uint32_t>(chunk.load), rest);
  if (code > ZTError::eNoError) return code;
  data += rest;
  size -= rest;
  state_ = ePrelude;
  preludeFilled_ = filled_ = 0;
  return code;
}

template <class Out>
TVQ_HOT_PATH ZTResult Unframer::consume(Chunk& chunk, const uint8_t* data, uint32_t size, Out& out) {
  constexpr bool kTrain = std::is_same_v<Out, stack::PacketTrain>;
  if constexpr (kTrain) {
    if (cut_.read) {
      const ZTResultCode code = finishCut(chunk, data, size, out);
      if (code > ZTError::eNoError) return code;
    }
  }
  while (size > 0 || state_ == eComplete) {
    // A frame that lies whole in the chunk stays there: its header bytes and its payload are
    // ranges of the chunk's block.
    ZTResultCode whole = ZTError::eNoError;
    if (takeWhole(chunk, data, size, out, whole)) {
      if (whole != ZTError::eNoError) return whole;
      continue;
    }
    // One whose payload goes on in the next read is not gathered either.
    if constexpr (kTrain) {
      if (takeCut(chunk, data, size, out)) return ZTError::eNoError;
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
      if (fill(headerLength_, data, size) > 0) return ZTError::eNoError;
      state_ = payloadLength_ > 0 ? ePayload : eComplete;
    }
    if (state_ == ePayload) {
      if (fill(headerLength_ + payloadLength_, data, size) > 0) return ZTError::eNoError;
      state_ = eComplete;
    }
    if (state_ == eComplete) {
      ZTResult result = complete(out);
      if (result.isError()) return result;
    }
  }
  return ZTError::eNoError;
}

template <class Chunks, class Out>
TVQ_HOT_PATH ZTResult Unframer::unframeInto(Chunks& chunks, Out& out) {
  if (lost_) return ZTError::eBadStatus;
  constexpr bool kList = std::is_same_v<Out, PacketList>;
  ++calls_;
  for (auto& chunk : chunks) {
    if (!chunk) continue;
    // A chunk that is a range of a larger block is read where it lies.
    const uint32_t size = chunk->payloadSize();
    if (size == 0) continue;
    Chunk read{chunk, chunk->payloadBlock(), nullptr, -1};
    if (kList) read.window = read.block;
    if constexpr (!std::is_const_v<Chunks>) read.spent = &chunk;
    ZTResult result = consume(read, chunk->payloadData(), size, out);
    if (!result.isError()) continue;
    lost_ = true;
    ++stats_.drops;
    logResult(result, ZTLogLevel::eError, tag_, u"unframe: we've lost alignment - all is lost");
    return result;
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult Unframer::unframe(const PacketList& chunks, PacketList& out) { return unframeInto(chunks, out); }

TVQ_HOT_PATH ZTResult Unframer::unframe(const PacketList& chunks, stack::PacketTrain& out) {
  return unframeInto(chunks, out);
}

TVQ_HOT_PATH ZTResult Unframer::unframeSpent(PacketList& chunks, stack::PacketTrain& out) {
  return unframeInto(chunks, out);
}

FramingStack::FramingStack(std::shared_ptr<FramingConfig> config, std::shared_ptr<stats::LayerStats> stats)
    : config_(stack::recordOrDefault(std::move(config))),
      stats_(stack::recordOrDefault(std::move(stats))),
      framer_(config_->longFrames(), config_->frameLimit(), *stats_),
      unframer_(config_->longFrames(), config_->frameLimit(), *stats_) {}

TVQ_HOT_PATH void FramingStack::pull(PacketList& packets) {
  // The pull's fragments come as one train and go out as one block of frames.
  stack::PacketTrain pulled = pulled_.take();
  pulled.reserve(stack::kPullReserve);
  const ZTResultCode code = pullTrainUp(pulled);
  if (code > ZTError::eNoError)
    logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"pull: error pulling from top stack");
  stats_->pulls.add(static_cast<int64_t>(pulled.size()));
  ZTResult result = framer_.frame(pulled, packets);
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error framing one or more packets");
  pulled_.give(pulled);
}

TVQ_HOT_PATH void FramingStack::push(PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  if (unframer_.lostAlignment()) {
    stats_->drops += static_cast<int64_t>(packets.size());
    return;
  }
  // The read's frames go up as one train.
  stack::PacketTrain frames = frames_.take();
  frames.reserve(stack::kPullReserve);
  ZTResult result = unframer_.unframeSpent(packets, frames);
  if (result.isError()) {
    frames_.give(frames);
    logResult(result, ZTLogLevel::eError, logPrefix(), u"push: error unframing packets");
    stack::raiseError(stackContext());
    return;
  }
  const ZTResultCode code = pushTrainUp(frames);
  frames_.give(frames);
  if (code > ZTError::eNoError) logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"push: error pushing packets to top stack");
}

void FramingStack::handleInbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eError, u"handleInbound: received spurious event: %d", event);
}

}  // namespace comm::transport
