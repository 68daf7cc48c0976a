// FramingStack: turns the packets of the layers above into a self-delimiting byte stream and back.
//
// Frame (big-endian): frame length (2 bytes for short frames, 4 for long ones; the whole frame,
// prelude included), header length (1 byte), the serialised headers of the layers above
// (outermost first), then the payload. Going down each pulled packet becomes one frame and all
// frames of a pull travel in one packet; going up frames are reassembled from chunks of any size.
//
// The Unframer refuses, before it allocates anything, a frame longer than the layer's largest
// frame (65,535 bytes with short frames; FramingConfig::maxFrameSize with long ones), so a peer
// cannot make it reserve what it announces. Any framing error loses alignment for the life of the
// layer: everything received later is dropped and counted.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/config/IConfigRecord.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stack/LentBlocks.h"
#include "comm/stack/PacketTrain.h"
#include "comm/stack/SpareList.h"
#include "comm/stats/CoreStats.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

inline constexpr uint32_t kShortFrameLimit = 65535;
inline constexpr uint32_t kLongFrameLimit = 4294967295u;
inline constexpr uint32_t kMaxFrameHeader = 255;
inline constexpr uint32_t kDefaultMaxFrameSize = 1048576;

struct FramingConfig : config::IConfigRecord {
  uint32_t frameType = 0;  // 0: short frames, else long frames
  // The largest frame either direction takes (not described; short frames stop at 65,535).
  uint32_t maxFrameSize = kDefaultMaxFrameSize;
  bool longFrames() const { return frameType != 0; }
  uint32_t frameLimit() const;
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

class Framer {
 public:
  // One packet's frame: its total length (0: left out) and its header's.
  struct Sizes {
    uint32_t frame = 0;
    uint32_t header = 0;
    uint32_t payload = 0;
  };

  Framer(bool longFrames, uint32_t limit, stats::LayerStats& stats) : long_(longFrames), limit_(limit), stats_(stats) {}
  // Frames every packet into one block appended to `out` as one packet; a packet that fails is
  // left out and counted, and the first failure is answered.
  ZTResult frame(const stack::PacketList& packets, stack::PacketList& out);
  // The same for a train's cars, each framed as the packet it stands for would be.
  ZTResult frame(const stack::PacketTrain& train, stack::PacketList& out);

 private:
  class ListSource;
  class TrainSource;
  // A frame's length from its header's and payload's, or why it cannot be framed (logged). In
  // line, as the prelude: every frame asks.
  ZTResultCode frameLength(uint32_t headerLength, uint32_t payloadSize, Sizes& sizes) const {
    const uint64_t total = uint64_t{preludeSize()} + headerLength + payloadSize;
    if (headerLength > kMaxFrameHeader || (payloadSize > 0 && total > limit_)) return tooLong(headerLength, total);
    sizes.frame = static_cast<uint32_t>(total);
    sizes.header = headerLength;
    sizes.payload = payloadSize;
    return ZTError::eNoError;
  }
  TVQ_COLD_PATH ZTResultCode tooLong(uint32_t headerLength, uint64_t total) const;
  uint32_t preludeSize() const { return long_ ? 5 : 3; }
  template <class Source>
  ZTResult frameAll(const Source& source, stack::PacketList& out);
  template <class Source>
  ZTResult frameInto(const Source& source, Sizes* sizes, stack::PacketList& out);
  // The prelude at `at`; where the headers go after it. Big-endian: the frame's length, then the
  // header's.
  static uint8_t* writePrelude(uint8_t* at, uint32_t frame, uint32_t header, bool longFrames) {
    if (longFrames)
      stack::putUInt32(at, frame);
    else
      stack::putUInt16(at, static_cast<uint16_t>(frame));
    const uint32_t prelude = longFrames ? 5 : 3;
    at[prelude - 1] = static_cast<uint8_t>(header);
    return at + prelude;
  }

  bool long_;
  uint32_t limit_;
  stats::LayerStats& stats_;
  // The packet a train's frames go out in, at its block's final size.
  ZTResultCode takeOutput(uint32_t total, stack::StackPacketPtr& packet);
  // The last train's packet, held by nobody else, given a block of `total` bytes: one kept from
  // an earlier pull of that size, or a new one; its own block is kept in turn. False without
  // memory.
  bool takeBlockOfSize(uint32_t total);

  // Blocks of earlier pulls (of other sizes than the last, for trains), written again once the
  // layers below have let go of them.
  stack::LentBlocks<3> spare_;
  // The last train's packet, sent again with its block once nobody else holds either.
  stack::StackPacketPtr sent_;
  logging::SimpleTag tag_{u"FramingStack::Framer::"};
};

class Unframer {
 public:
  enum State : int32_t { ePrelude = 0, eHeader = 1, ePayload = 2, eComplete = 3 };
  Unframer(bool longFrames, uint32_t limit, stats::LayerStats& stats);
  // Consumes every chunk's payload, appending each completed frame's packet to `out`. 2019 at
  // once after alignment was lost.
  ZTResult unframe(const stack::PacketList& chunks, stack::PacketList& out);
  // The same with each completed frame as a car of `out`: the frames lying whole in a chunk are
  // cars over the chunk (one load per chunk), a gathered frame is a load of its own.
  ZTResult unframe(const stack::PacketList& chunks, stack::PacketTrain& out);
  // The same taking the chunks' references into the train (the list is spent: its entries may be
  // left empty), so a read costs no counted reference of its own.
  ZTResult unframeSpent(stack::PacketList& chunks, stack::PacketTrain& out);
  bool lostAlignment() const { return lost_; }
  int32_t state() const { return state_; }

 private:
  struct Chunk;
  // `Chunks` is a const list, or a spent one.
  template <class Chunks, class Out>
  ZTResult unframeInto(Chunks& chunks, Out& out);
  // The received bytes [data, data + size) lie in the chunk.
  template <class Out>
  ZTResult consume(Chunk& chunk, const uint8_t* data, uint32_t size, Out& out);
  // True when the frame at `data` lay whole in the chunk and was taken (`code` tells how).
  template <class Out>
  bool takeWhole(Chunk& chunk, const uint8_t*& data, uint32_t& size, Out& out, ZTResultCode& code);
  // Trains: true when the frame at `data` has its header whole in the chunk and its payload goes
  // on past it; the frame is then noted as cut, and its car made once the rest arrives.
  bool takeCut(Chunk& chunk, const uint8_t*& data, uint32_t& size, const stack::PacketTrain& out);
  // The chunk added to the train's loads, once a frame lying in it is taken: its place there, -1
  // without memory. Out of line: once a read.
  static int32_t addChunkLoad(Chunk& chunk, stack::PacketTrain& out);
  // The cut frame's car, its tail at the start of this chunk; when the rest is not all in this
  // chunk, the frame is gathered as any other instead.
  ZTResultCode finishCut(Chunk& chunk, const uint8_t*& data, uint32_t& size, stack::PacketTrain& out);
  // A frame lying whole in the chunk: its header bytes from `base` on, then its payload.
  static ZTResultCode addWhole(Chunk& chunk, uint32_t base, uint32_t header, uint32_t payload,
                               stack::PacketList& out);
  static ZTResultCode addWhole(Chunk& chunk, uint32_t base, uint32_t header, uint32_t payload,
                               stack::PacketTrain& out);
  // The frame length a prelude starts with (in line: every frame asks).
  uint32_t frameLengthAt(const uint8_t* prelude) const {
    return long_ ? stack::getUInt32(prelude) : (uint32_t{prelude[0]} << 8 | prelude[1]);
  }
  ZTResult deserializePrelude();
  template <class Out>
  ZTResult complete(Out& out);
  // The gathered frame's packet, or car.
  ZTResult addGathered(stack::PacketList& out);
  ZTResult addGathered(stack::PacketTrain& out);
  // Copies received bytes into the frame until `end` of it is filled; the bytes still missing.
  uint32_t fill(uint32_t end, const uint8_t*& data, uint32_t& size);

  bool long_;
  uint32_t limit_;
  uint32_t preludeSize_;
  stats::LayerStats& stats_;
  bool lost_ = false;
  int32_t state_ = ePrelude;
  uint8_t prelude_[5] = {};
  uint32_t preludeFilled_ = 0;
  // A frame that arrives in pieces is gathered here, its header and then its payload; the
  // packet made of it shares this one block.
  std::shared_ptr<ZTMemBlock> frame_;
  // The last such blocks, to gather the next frame in once nothing else holds one: the layers
  // above may still hold the latest while they join a fragment series.
  stack::LentBlocks<4> spares_;
  uint32_t headerLength_ = 0;
  uint32_t payloadLength_ = 0;
  uint32_t filled_ = 0;
  // A frame cut by the end of its read after its header: where its bytes lie in that read, which
  // is held until the next brings the rest.
  struct Cut {
    stack::StackPacketPtr read;  // null: no frame is cut
    int32_t load = -1;           // the read's load in the train of unframe call `call`
    uint64_t call = 0;
    uint32_t windowOffset = 0;
    uint32_t offset = 0;
    uint32_t size = 0;  // payload bytes in the read
  };
  Cut cut_;
  uint64_t calls_ = 0;
  logging::SimpleTag tag_{u"FramingStack::Unframer::"};
};

class FramingStack : public stack::AbstractAtomicStack {
 public:
  FramingStack(std::shared_ptr<FramingConfig> config, std::shared_ptr<stats::LayerStats> stats);
  void pull(stack::PacketList& packets) override;
  void push(stack::PacketList& packets) override;
  void handleInbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"FramingStack"; }
  const Unframer& unframer() const { return unframer_; }

 private:
  std::shared_ptr<FramingConfig> config_;
  std::shared_ptr<stats::LayerStats> stats_;
  Framer framer_;
  Unframer unframer_;
  // Lists kept from call to call for their storage.
  stack::SpareList<stack::PacketTrain> pulled_;
  stack::SpareList<stack::PacketTrain> frames_;
};

}  // namespace comm::transport
