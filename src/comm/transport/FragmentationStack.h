// FragmentationStack: splits packets whose payload is larger than maxFragSize into fragments
// going down and joins them again going up; one per channel. It also rations a pull: at most
// maxFragments packets whose payloads add up to less than the byte budget, so one channel with a
// large packet cannot fill a whole pull of the multiplexer below.
//
// Header, one byte: bit 0 fragment, bit 1 last (0x00 whole packet, 0x01 fragment, 0x03 last
// fragment). Only the first fragment carries the headers pushed above this layer.
//
// A joined packet larger than maxPktSize is counted, logged and still delivered. What a peer can
// make the layer hold is bounded by seriesCap instead: a series that would pass it is dropped
// whole and counted, and the connection goes on with the next series.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/config/IConfigRecord.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stack/LentBlocks.h"
#include "comm/stack/SpareList.h"
#include "comm/stats/CoreStats.h"
#include "comm/transport/FramingStack.h"

namespace comm::transport {

inline constexpr uint8_t kFragmentFlag = 0x01;
inline constexpr uint8_t kLastFragmentFlag = 0x02;
inline constexpr uint32_t kSeriesFrames = 4;

struct FragmentationConfig : config::IConfigRecord {
  uint32_t maxFragments = 15;
  uint32_t byteBudget = 12288;  // no key
  uint32_t maxFragSize = 2048;
  uint32_t maxPktSize = 102400;
  // (no key) The most a series may hold; a few of the largest frames, never below maxPktSize.
  uint32_t maxSeriesSize = kSeriesFrames * kDefaultMaxFrameSize;
  uint64_t seriesCap() const {
    return std::min<uint64_t>(std::max(maxSeriesSize, maxPktSize), uint64_t{INT32_MAX});
  }
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

struct FragmentationStats : stats::LayerStats {
  uint32_t overSizedFrags = 0;
  uint32_t overSizedPkts = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

using FragmentationHeader = stack::ByteHeader<struct FragmentationTag>;

class FragmentationStack : public stack::AbstractAtomicStack {
 public:
  FragmentationStack(std::shared_ptr<FragmentationConfig> config, std::shared_ptr<FragmentationStats> stats);
  void pull(stack::PacketList& packets) override;
  void pullTrain(stack::PacketTrain& train) override;
  void push(stack::PacketList& packets) override;
  // The train's received frames, each popped of its flag and joined or delivered as a packet;
  // the train is spent.
  void pushTrain(stack::PacketTrain& train) override;
  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"FragmentationStack"; }

  // Pieces waiting to be pulled.
  size_t outgoing() const;
  // Fragments held (a series being dropped counts as one).
  size_t reassembling() const { return discarding_ ? 1 : fragments_; }

 private:
  // A pulled packet waiting to go down: whole (piece 0), or cut into pieces of `piece` bytes.
  struct Waiting {
    stack::StackPacketPtr packet;
    uint32_t piece = 0;
  };
  // Where the next piece starts: `cut` bytes into waiting packet `at`.
  struct Cursor {
    size_t at = 0;
    uint32_t cut = 0;
  };
  // Codes, not results, on the path every fragment takes.
  // Takes the packet when nobody else holds it.
  ZTResultCode fragment(stack::StackPacketPtr& packet);
  // Takes the packet into the waiting list; false without memory (it is then left as it was).
  bool wait(stack::StackPacketPtr& packet, uint32_t piece);
  ZTResultCode fill();
  void prepare(stack::PacketList& pulled);
  bool waiting() const { return next_.at < waiting_.size(); }
  uint32_t pieceAt(const Cursor& c) const {
    const Waiting& w = waiting_[c.at];
    const uint32_t size = w.packet->payloadSize();
    return w.piece == 0 ? size : std::min(w.piece, size - c.cut);
  }
  // Past a piece of `n` bytes.
  void step(Cursor& c, uint32_t n) const {
    const Waiting& w = waiting_[c.at];
    c.cut += n;
    if (w.piece == 0 || c.cut >= w.packet->payloadSize()) c = Cursor{c.at + 1, 0};
  }
  // The pieces the pull's budget allows, cut into the train.
  ZTResultCode extract(stack::PacketTrain& train);
  void cut(stack::PacketTrain& train, const Cursor& end);
  // What becomes of a received piece.
  enum class Fate { eRefused, eWhole, eKept, eDropped };
  // The configured limits, read once a push.
  struct Limits {
    uint32_t maxFragSize;
    uint64_t seriesCap;
  };
  Limits limits() const { return Limits{config_->maxFragSize, config_->seriesCap()}; }
  // The checks every received piece passes, logged and counted; a kept fragment is then added
  // to the series by the caller. In line for the usual pieces (a fragment that fits its series, a
  // whole packet between series); the rest is decided out of line.
  Fate admit(uint8_t flags, uint32_t size, const Limits& limits) {
    if (size <= limits.maxFragSize && !discarding_) {
      const bool last = flags == (kFragmentFlag | kLastFragmentFlag);
      const bool joins = flags == kFragmentFlag || (last && fragments_ > 0);
      if (joins && reassemblySize_ + size <= limits.seriesCap) return Fate::eKept;
      if (flags == 0 && fragments_ == 0) return Fate::eWhole;
    }
    return admitOther(flags, size);
  }
  Fate admitOther(uint8_t flags, uint32_t size);
  // A refused piece, or one lost for want of memory: counted, and the owner told.
  void refuse();
  // A fragment that could not be kept, for want of memory: its series is dropped with it.
  void lose(bool isLast);
  // Where a kept fragment's payload lies (a fragment cut by its reads is two pieces), and the
  // block that holds it.
  struct Piece {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
  };
  // Adds bytes of a fragment's payload to the series: copied straight into the joined block while
  // the series goes there, else kept where they lie (`blockOf()` gives the block that holds them,
  // asked only then); false without memory (nothing is then added). In line: every fragment is
  // kept this way.
  template <class BlockOf>
  bool keepBytes(const uint8_t* data, uint32_t size, BlockOf blockOf) {
    if (direct_) {
      if (size <= directRoom_ - reassemblySize_) {
        std::memcpy(direct_ + reassemblySize_, data, size);
        reassemblySize_ += size;
        return true;
      }
      if (!leaveDirect()) return false;
    }
    return keepInHeld(data, size) || keepPiece(blockOf(), data, size);
  }
  // A series' bytes go straight into a packet handed up before, with its block, when the layers
  // above have let go of both and left nothing on the packet: each fragment is copied as it
  // arrives and no read is held. Nothing is done otherwise (the packet delivered in this push is
  // still held while the next series begins in it: that series is kept as pieces, and joined into
  // the same packet once it is free, rather than into a second block).
  void startDirect();
  // A series that outgrows that block: the bytes copied so far become its first piece, and the
  // rest is kept as pieces; false without memory (the series is then as it was).
  bool leaveDirect();
  // Adds a piece of a fragment's payload to the series; false without memory (nothing is then
  // added).
  bool keepPiece(const std::shared_ptr<ZTMemBlock>& block, const uint8_t* data, uint32_t size) {
    if (!roomForPiece(block)) return false;
    if (held_.empty() || held_.back() != block) holdBlock(block);
    pieces_.push_back(Piece{data, size});
    reassemblySize_ += size;
    return true;
  }
  // The same for a piece that lies in the block held last (as the fragments of one read do):
  // known by its address, without reaching for its block. False when it does not.
  bool keepInHeld(const uint8_t* data, uint32_t size) {
    const auto at = reinterpret_cast<uintptr_t>(data);
    if (at < heldFrom_ || at > heldTo_ || size > heldTo_ - at || pieces_.size() == pieces_.capacity()) return false;
    pieces_.push_back(Piece{data, size});
    reassemblySize_ += size;
    return true;
  }
  void holdBlock(const std::shared_ptr<ZTMemBlock>& block) {
    held_.push_back(block);
    heldFrom_ = reinterpret_cast<uintptr_t>(block->data());
    heldTo_ = heldFrom_ != 0 ? heldFrom_ + block->size() : 0;
  }
  bool roomForPiece(const std::shared_ptr<ZTMemBlock>& block) {
    return (pieces_.size() < pieces_.capacity() && (held_.size() < held_.capacity() || (!held_.empty() && held_.back() == block))) ||
           growSeries();
  }
  TVQ_COLD_PATH bool growSeries();
  // The packet a series' first fragment came in: it becomes the joined packet. Taken when nobody
  // else holds it, else copied; false without memory.
  bool startSeries(stack::StackPacketPtr& packet);
  // The same for a received train's car `i`: its payload added to the series. In line for the
  // usual one, a fragment after the first lying whole in its read.
  bool keepFragment(stack::PacketTrain& train, size_t i) {
    if (fragments_ == 0 || train.tailSize(i) > 0) return keepOther(train, i);
    if (!keepBytes(train.receivedPayloadData(i), train.payloadSize(i),
                   [&train, i]() -> const std::shared_ptr<ZTMemBlock>& { return train.payloadBlock(i); }))
      return false;
    ++fragments_;
    return true;
  }
  // The first fragment of a series, and one cut by its reads.
  bool keepOther(stack::PacketTrain& train, size_t i);
  // Once a fragment has joined the series: the joined packet when it was the last (in line:
  // every kept fragment asks).
  ZTResultCode complete(bool isLast, stack::StackPacketPtr& out) {
    return isLast ? completeLast(out) : ZTError::eNoError;
  }
  ZTResultCode completeLast(stack::StackPacketPtr& out);
  ZTResultCode reassemble(stack::StackPacketPtr& out);
  ZTResultCode join(std::shared_ptr<ZTMemBlock>& joined);
  // The series joined into the packet handed up last, when it is free again; false otherwise.
  bool joinIntoLast();
  // The same for a series copied there as it arrived.
  bool finishDirect();
  // One of the joined packets handed up whose packet and block the layers above have let go of,
  // and left nothing on, as the latest (joinedPackets_[0]); false when neither is.
  bool takeFreeJoined();
  // A new joined packet as the latest.
  void lendJoined(const stack::StackPacketPtr& packet) {
    joinedPackets_[1] = std::move(joinedPackets_[0]);
    joinedPackets_[0] = packet;
  }
  void copyPieces(uint8_t* at) const;
  void dropSeries();
  // Drops the series past seriesCap and the fragment given; the last one ends the series.
  void discard(bool isLast);
  bool inSeries() const { return discarding_ || fragments_ > 0; }
  void deliver(stack::PacketList& packets);

  std::shared_ptr<FragmentationConfig> config_;
  std::shared_ptr<FragmentationStats> stats_;
  // The pulled packets not yet sent whole, from next_ on: a pull cuts its pieces straight into its
  // own train, and the list is emptied (keeping its room) once all of it is sent.
  std::vector<Waiting> waiting_;
  Cursor next_;
  // The series being joined: the first fragment's packet (none when it held nothing but its
  // payload), every fragment's payload where it lies
  // (in the reads or packets it came in), and one reference per run of pieces in one block.
  stack::StackPacketPtr first_;
  std::vector<Piece> pieces_;
  size_t fragments_ = 0;
  std::vector<std::shared_ptr<ZTMemBlock>> held_;
  // Where the storage of the block held last lies (none: both 0).
  uintptr_t heldFrom_ = 0;
  uintptr_t heldTo_ = 0;
  uint64_t reassemblySize_ = 0;
  // While the series is copied straight into the latest joined packet's block: its storage and
  // size (null
  // while the series is kept as pieces).
  uint8_t* direct_ = nullptr;
  uint32_t directRoom_ = 0;
  // Joined blocks handed up, filled again once the layers above have let go of them: the last two
  // joined packets of the layer's own with their blocks (the latest first; the one before serves
  // a user that holds each packet until the next), or the block of a first fragment's packet.
  std::array<stack::StackPacketPtr, 2> joinedPackets_;
  stack::LentBlocks<2> joined_;
  // A series past seriesCap is being dropped to its last fragment.
  bool discarding_ = false;
  stack::SpareList<stack::PacketList> pulled_;
  stack::SpareList<stack::PacketList> delivered_;
};

}  // namespace comm::transport
