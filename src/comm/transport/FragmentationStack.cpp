#include "comm/transport/FragmentationStack.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

using logging::logLevel;
using logging::logResult;
using stack::PacketList;
using stack::StackPacketPtr;

void FragmentationConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  config::addConfigPair(pairs, u"maxFragments", maxFragments);
  config::addConfigPair(pairs, u"maxFragSize", maxFragSize);
  config::addConfigPair(pairs, u"maxPktSize", maxPktSize);
}

void FragmentationStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  LayerStats::describe(pairs, options);
  stats::addPair(pairs, ZTString(), u"overSizedFrags", uint64_t{overSizedFrags});
  stats::addPair(pairs, ZTString(), u"overSizedPkts", uint64_t{overSizedPkts});
}

FragmentationStack::FragmentationStack(std::shared_ptr<FragmentationConfig> config,
                                       std::shared_ptr<FragmentationStats> stats)
    : config_(stack::recordOrDefault(std::move(config))), stats_(stack::recordOrDefault(std::move(stats))) {}

TVQ_HOT_PATH ZTResultCode FragmentationStack::fragment(StackPacketPtr& packet) {
  // The pieces are cars over the packet's payload block, each covering its own part of it; the
  // first carries the packet's headers. They are cut as pulls take them.
  StackPacketPtr load;
  if (packet.use_count() == 1)
    load = std::move(packet);  // nobody else sees the packet: it is the load itself
  else if (packet->clone(load).isError())
    return ZTError::eNoMemory;
  return wait(load, std::max<uint32_t>(config_->maxFragSize, 1)) ? ZTError::eNoError : ZTError::eNoMemory;
}

TVQ_HOT_PATH bool FragmentationStack::wait(StackPacketPtr& packet, uint32_t piece) {
  try {
    waiting_.emplace_back();
  } catch (const std::bad_alloc&) {
    return false;
  }
  waiting_.back().packet = std::move(packet);
  waiting_.back().piece = piece;
  return true;
}

TVQ_HOT_PATH ZTResultCode FragmentationStack::fill() {
  PacketList pulled = pulled_.take();
  pulled.reserve(stack::kPullReserve);
  const ZTResultCode code = links().pull(pulled).getCode();
  stats_->pulls.add(static_cast<int64_t>(pulled.size()));
  if (code <= ZTError::eNoError) prepare(pulled);
  pulled_.give(pulled);
  return code > ZTError::eNoError ? code : ZTError::eNoError;
}

TVQ_HOT_PATH void FragmentationStack::prepare(PacketList& pulled) {
  for (auto& packet : pulled) {
    if (!packet) continue;
    if (packet->payloadSize() > config_->maxFragSize) {
      const ZTResultCode made = fragment(packet);
      if (made > ZTError::eNoError) {
        ++stats_->drops;
        logResult(ZTResult(made), ZTLogLevel::eError, logPrefix(), u"pull: failed to fragment packet");
      }
      continue;
    }
    // A whole packet goes as it is; one without payload is given an empty block of its own, so
    // that every car has a block.
    if (!packet->payloadBlock()) {
      std::shared_ptr<ZTMemBlock> empty(new (std::nothrow) ZTMemBlock());
      if (empty) packet->setPayload(std::move(empty));
    }
    if (!packet->payloadBlock() || !wait(packet, 0)) ++stats_->drops;
  }
}

size_t FragmentationStack::outgoing() const {
  size_t pieces = 0;
  for (Cursor c = next_; c.at < waiting_.size(); ++pieces) step(c, pieceAt(c));
  return pieces;
}

TVQ_HOT_PATH ZTResultCode FragmentationStack::extract(stack::PacketTrain& train) {
  if (!waiting()) return ZTError::eNoError;
  // The pieces the budget allows are counted first, then cut; a packet's size is read once a
  // pass.
  const size_t waitingCount = waiting_.size();
  const uint32_t maxFragments = config_->maxFragments;
  const uint64_t budget = config_->byteBudget;
  size_t count = 0;
  uint64_t bytes = 0;
  Cursor end = next_;
  while (end.at < waitingCount && count < maxFragments) {
    const Waiting& w = waiting_[end.at];
    const uint32_t size = w.packet->payloadSize();
    bool full = false;
    do {
      const uint32_t n = w.piece == 0 ? size : std::min(w.piece, size - end.cut);
      bytes += n;
      if (bytes >= budget) {
        full = true;
        break;
      }
      ++count;
      end.cut += n;
    } while (w.piece != 0 && end.cut < size && count < maxFragments);
    if (full) break;
    if (w.piece == 0 || end.cut >= size) end = Cursor{end.at + 1, 0};
  }
  if (count == 0) {
    logLevel(ZTLogLevel::eError, logPrefix(), u"_extract: extracted 0 fragments from buffer");
    return ZTError::eUnexpected;
  }
  if (!train.reserveMore(count, end.at - next_.at + 1)) return ZTError::eNoMemory;
  cut(train, end);
  if (!waiting()) {
    waiting_.clear();
    next_ = Cursor{};
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH void FragmentationStack::cut(stack::PacketTrain& train, const Cursor& end) {
  // The room is reserved: nothing below can fail. A packet whose last piece goes in this pull
  // leaves the layer with it; one cut across pulls is shared until then.
  while (next_.at != end.at || next_.cut != end.cut) {
    Waiting& w = waiting_[next_.at];
    const bool last = next_.at < end.at;
    const auto load = static_cast<uint32_t>(last ? train.addLoad(std::move(w.packet)) : train.addLoad(w.packet));
    const stack::StackPacket& packet = *train.load(load);
    const uint32_t size = packet.payloadSize();
    const uint32_t offset = packet.payloadOffset();
    const uint32_t piece = w.piece;
    const uint32_t stop = last ? size : end.cut;
    uint32_t at = next_.cut;
    if (piece == 0) {
      train.addPiece(load, offset, size, true, FragmentationHeader(0));
      at = size;
    } else {
      // This packet's pieces in this pull, each with its flag.
      do {
        const uint32_t n = std::min(piece, size - at);
        const bool first = at == 0;
        at += n;
        const uint8_t flags = at < size ? kFragmentFlag : (kFragmentFlag | kLastFragmentFlag);
        train.addPiece(load, offset + at - n, n, first, FragmentationHeader(flags));
      } while (at < size && at != stop);
    }
    next_ = at >= size ? Cursor{next_.at + 1, 0} : Cursor{next_.at, at};
  }
}

TVQ_HOT_PATH void FragmentationStack::pullTrain(stack::PacketTrain& train) {
  ZTResultCode code = ZTError::eNoError;
  if (!waiting()) code = fill();
  if (code <= ZTError::eNoError) code = extract(train);
  if (code > ZTError::eNoError)
    logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"pull: failed to fragment one or more packets");
}

TVQ_HOT_PATH void FragmentationStack::pull(PacketList& packets) {
  // The same pieces, each as the packet it stands for.
  stack::PacketTrain train;
  pullTrain(train);
  train.unpack(packets);
}

TVQ_HOT_PATH void FragmentationStack::dropSeries() {
  first_.reset();
  pieces_.clear();
  fragments_ = 0;
  held_.clear();
  heldFrom_ = heldTo_ = 0;
  reassemblySize_ = 0;
  direct_ = nullptr;
  directRoom_ = 0;
  discarding_ = false;
}

TVQ_HOT_PATH bool FragmentationStack::takeFreeJoined() {
  for (size_t i = 0; i < joinedPackets_.size(); ++i) {
    const StackPacketPtr& packet = joinedPackets_[i];
    if (packet.use_count() != 1 || packet->hasContent() || packet->payloadOffset() != 0 ||
        packet->payloadBlock().use_count() != 1)
      continue;
    if (i != 0) std::swap(joinedPackets_[0], joinedPackets_[i]);
    return true;
  }
  return false;
}

TVQ_HOT_PATH void FragmentationStack::startDirect() {
  if (!takeFreeJoined()) return;
  ZTMemBlock& block = *joinedPackets_[0]->payloadBlock();
  if (block.size() == 0) return;
  direct_ = block.data();
  directRoom_ = block.size();
}

bool FragmentationStack::leaveDirect() {
  const uint64_t copied = reassemblySize_;
  uint8_t* const at = direct_;
  direct_ = nullptr;
  reassemblySize_ = 0;
  if (copied == 0 || keepPiece(joinedPackets_[0]->payloadBlock(), at, static_cast<uint32_t>(copied))) return true;
  direct_ = at;
  reassemblySize_ = copied;
  return false;
}

bool FragmentationStack::growSeries() {
  try {
    pieces_.reserve(pieces_.empty() ? 16 : 2 * pieces_.size());
    held_.reserve(held_.empty() ? 4 : 2 * held_.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

TVQ_HOT_PATH bool FragmentationStack::startSeries(StackPacketPtr& packet) {
  if (packet.use_count() == 1) {
    first_ = std::move(packet);
    return true;
  }
  return !packet->clone(first_).isError();
}

TVQ_HOT_PATH bool FragmentationStack::keepOther(stack::PacketTrain& train, size_t i) {
  // The pieces first: they hold their reads, which making the first fragment's packet may take
  // out of the train.
  const uint32_t tail = train.tailSize(i);
  const stack::PacketTrain::Car& car = train.car(i);
  // A first fragment with nothing left but its payload (the usual one) needs no packet: the
  // joined one is made at the end, and may be filled as the fragments arrive.
  const bool plain = car.windowSize == 0 && car.count == 0 && !car.carriesHeaders;
  const bool first = fragments_ == 0;
  if (first && plain) startDirect();
  if (!keepBytes(train.receivedPayloadData(i), train.payloadSize(i),
                 [&train, i]() -> const std::shared_ptr<ZTMemBlock>& { return train.payloadBlock(i); }) ||
      (tail > 0 && !keepBytes(train.tailData(i), tail,
                              [&train, i]() -> const std::shared_ptr<ZTMemBlock>& { return train.tailBlock(i); })))
    return false;
  ++fragments_;
  if (!first || plain) return true;
  // Else its packet gives its payload way to the joined one, so it is made over the first part
  // alone, without gathering a cut frame's tail.
  train.car(i).tailSize = 0;
  const ZTResultCode made = train.packetOf(i, first_);
  train.car(i).tailSize = tail;
  if (made <= ZTError::eNoError) return true;
  fragments_ = 0;  // the series never began
  return false;
}

TVQ_HOT_PATH ZTResultCode FragmentationStack::join(std::shared_ptr<ZTMemBlock>& joined) {
  if (reassemblySize_ > UINT32_MAX) return ZTError::eNoMemory;
  const auto size = static_cast<uint32_t>(reassemblySize_);
  // A block handed up before, once nobody holds it any more, is nearly always the right size.
  if (!joined_.takeBack(joined, size)) {
    joined.reset(new (std::nothrow) ZTMemBlock());
    if (!joined) return ZTError::eNoMemory;
  }
  const ZTResultCode code = joined->resizeForOverwrite(size);
  if (code > ZTError::eNoError) return code;
  copyPieces(joined->data());
  return ZTError::eNoError;
}

TVQ_HOT_PATH void FragmentationStack::copyPieces(uint8_t* at) const {
  // The room is made at its final size: every piece's bytes go straight in.
  for (const Piece& piece : pieces_) {
    if (piece.size == 0) continue;
    std::memcpy(at, piece.data, piece.size);
    at += piece.size;
  }
}

TVQ_HOT_PATH bool FragmentationStack::finishDirect() {
  // The bytes lie at the start of the block; one of another size than the last is cut to it.
  const auto size = static_cast<uint32_t>(reassemblySize_);
  stack::StackPacket& packet = *joinedPackets_[0];
  const std::shared_ptr<ZTMemBlock>& block = packet.payloadBlock();
  if (size != directRoom_ && block->resize(size) != ZTError::eNoError) return false;
  if (packet.payloadSize() != size) packet.setPayload(std::shared_ptr<ZTMemBlock>(block));
  return true;
}

TVQ_HOT_PATH bool FragmentationStack::joinIntoLast() {
  if (direct_) return finishDirect();
  // The packet handed up last serves again, with its block, once the layers above have let go
  // of both and left nothing on the packet.
  if (first_ || reassemblySize_ > UINT32_MAX || !takeFreeJoined()) return false;
  const auto size = static_cast<uint32_t>(reassemblySize_);
  const std::shared_ptr<ZTMemBlock>& block = joinedPackets_[0]->payloadBlock();
  if (block->resizeForOverwrite(size) != ZTError::eNoError || joinedPackets_[0]->payloadSize() != size) return false;
  copyPieces(block->data());
  return true;
}

TVQ_HOT_PATH ZTResultCode FragmentationStack::reassemble(StackPacketPtr& out) {
  if (fragments_ == 0) return ZTError::eVerifyFailed;
  if (joinIntoLast()) {
    dropSeries();
    out = joinedPackets_[0];
    return ZTError::eNoError;
  }
  std::shared_ptr<ZTMemBlock> joined;
  // A series copied into the last packet's block that could not be cut to its size is joined
  // from there into a block of its own.
  const ZTResultCode code = direct_ && !leaveDirect() ? ZTError::eNoMemory : join(joined);
  StackPacketPtr first = std::move(first_);
  const size_t fragments = fragments_;
  const uint64_t size = reassemblySize_;
  dropSeries();
  if (code > ZTError::eNoError) {
    // A packet joined only in part is dropped rather than delivered short.
    logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(),
              u"_reassemble: failed to reassemble %d fragments with a %d byte payload", static_cast<int32_t>(fragments),
              static_cast<int32_t>(size));
    return code;
  }
  if (!first) {
    // Kept to be filled again (its block with it) once the layers above are done with it.
    const ZTResultCode made = stack::makePacket(std::move(joined), out).getCode();
    if (made <= ZTError::eNoError) lendJoined(out);
    return made;
  }
  joined_.lend(joined);
  first->setPayload(std::move(joined));
  out = std::move(first);
  return ZTError::eNoError;
}

FragmentationStack::Fate FragmentationStack::admitOther(uint8_t flags, uint32_t size) {
  const bool isFragment = (flags & kFragmentFlag) != 0;
  const bool isLast = (flags & kLastFragmentFlag) != 0;
  if (isLast && !inSeries()) {
    logLevel(ZTLogLevel::eError, logPrefix(), u"_accumulate: unexpected packet marked as last fragment");
    return Fate::eRefused;
  }
  if (size > config_->maxFragSize) {
    ++stats_->overSizedFrags;
    logLevel(ZTLogLevel::eWarning, logPrefix(), u"_accumulate: fragment size %d exceeds the limit %d bytes",
             static_cast<int32_t>(size), static_cast<int32_t>(config_->maxFragSize));
  }
  if (!isFragment) {
    if (!inSeries()) return Fate::eWhole;
    logLevel(ZTLogLevel::eError, logPrefix(), u"_accumulate: received full packet rather than expected fragment");
    return Fate::eRefused;
  }
  if (discarding_ || reassemblySize_ + size > config_->seriesCap()) {
    discard(isLast);
    return Fate::eDropped;
  }
  return Fate::eKept;
}

TVQ_HOT_PATH ZTResultCode FragmentationStack::completeLast(StackPacketPtr& out) {
  if (reassemblySize_ > config_->maxPktSize) {
    ++stats_->overSizedPkts;
    logLevel(ZTLogLevel::eWarning, logPrefix(), u"_accumulate: packet is too big at %d bytes",
             static_cast<int32_t>(reassemblySize_));
  }
  return reassemble(out);
}

void FragmentationStack::refuse() {
  ++stats_->drops;
  stack::raiseError(stackContext());
}

void FragmentationStack::lose(bool isLast) {
  // A series without one of its fragments cannot be joined: the rest of it goes too.
  refuse();
  stats_->drops += static_cast<int64_t>(fragments_);
  dropSeries();
  discarding_ = !isLast;
}

void FragmentationStack::discard(bool isLast) {
  if (!discarding_) {
    ++stats_->overSizedPkts;
    logLevel(ZTLogLevel::eError, logPrefix(), u"_accumulate: dropping a series past %I64u bytes",
             config_->seriesCap());
    stats_->drops += static_cast<int64_t>(fragments_);
    dropSeries();
    // The rest of the series is dropped as it arrives, and its last fragment ends it without
    // being taken for one that has no series.
    discarding_ = true;
  }
  ++stats_->drops;
  if (isLast) dropSeries();
}

TVQ_HOT_PATH void FragmentationStack::deliver(PacketList& packets) {
  if (packets.empty()) return;
  ZTResult result = links().push(packets);
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"push: failed to push packets up the stack");
}

namespace {
void headerFailed(ZTResultCode code, const logging::ILogPrefix& prefix) {
  logResult(ZTResult(code), ZTLogLevel::eError, prefix, u"push: failed to pop the fragmentation header");
}
}  // namespace

TVQ_HOT_PATH void FragmentationStack::push(PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  // The caller's list is spent: the packets to deliver close up at its front and go on in it
  // (never past the packet being read, as each gives at most one).
  size_t kept = 0;
  const Limits limits = this->limits();
  for (auto& packet : packets) {
    if (!packet) continue;
    FragmentationHeader header;
    const ZTResultCode code = packet->popFixedCode(header);
    if (code > ZTError::eNoError) {
      ++stats_->drops;
      headerFailed(code, logPrefix());
      continue;
    }
    const Fate fate = admit(header.value, packet->payloadSize(), limits);
    if (fate == Fate::eRefused) refuse();
    if (fate == Fate::eWhole) {
      if (&packets[kept] != &packet) packets[kept] = std::move(packet);
      ++kept;
    }
    if (fate != Fate::eKept) continue;
    // The piece's block and bytes are noted before the packet may become the series' first.
    const std::shared_ptr<ZTMemBlock> block = packet->payloadBlock();
    const uint8_t* data = packet->payloadData();
    const uint32_t size = packet->payloadSize();
    if ((fragments_ == 0 && !startSeries(packet)) ||
        !keepBytes(data, size, [&block]() -> const std::shared_ptr<ZTMemBlock>& { return block; })) {
      lose((header.value & kLastFragmentFlag) != 0);
      continue;
    }
    ++fragments_;
    StackPacketPtr done;
    if (complete((header.value & kLastFragmentFlag) != 0, done) > ZTError::eNoError) refuse();
    if (done) packets[kept++] = std::move(done);
  }
  packets.resize(kept);
  deliver(packets);
}

TVQ_HOT_PATH void FragmentationStack::pushTrain(stack::PacketTrain& train) {
  stats_->pushes.add(static_cast<int64_t>(train.size()));
  PacketList packets = delivered_.take();
  const size_t cars = train.size();
  const Limits limits = this->limits();
  for (size_t i = 0; i < cars; ++i) {
    FragmentationHeader header;
    const ZTResultCode code = train.popFixed(i, header);
    if (code > ZTError::eNoError) {
      ++stats_->drops;
      headerFailed(code, logPrefix());
      continue;
    }
    // A frame cut by its reads has its payload in two parts.
    const uint32_t size = train.payloadSize(i) + train.tailSize(i);
    const Fate fate = admit(header.value, size, limits);
    if (fate == Fate::eRefused) refuse();
    StackPacketPtr done;
    if (fate == Fate::eWhole && train.packetOf(i, done) > ZTError::eNoError) ++stats_->drops;
    if (fate == Fate::eKept) {
      // The fragment's payload stays where it lies, its read held, until the series is joined;
      // the first fragment's car becomes the packet.
      if (!keepFragment(train, i)) {
        lose((header.value & kLastFragmentFlag) != 0);
        continue;
      }
      if (complete((header.value & kLastFragmentFlag) != 0, done) > ZTError::eNoError) refuse();
    }
    if (done) packets.push_back(std::move(done));
  }
  deliver(packets);
  delivered_.give(packets);
}

TVQ_HOT_PATH void FragmentationStack::handleInbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eNotify) return;
  logSpurious(ZTLogLevel::eError, u"handleInbound: received spurious event: %d", event);
}

void FragmentationStack::handleOutbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eError, u"handleOutbound: received spurious event: %d", event);
}

}  // namespace comm::transport
