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
  // The fragments are cars over the packet's payload block, each covering its own part of it;
  // the first carries the packet's headers.
  const uint32_t base = packet->payloadOffset();
  const uint32_t size = packet->payloadSize();
  const uint32_t piece = std::max<uint32_t>(config_->maxFragSize, 1);
  StackPacketPtr load;
  if (packet.use_count() == 1)
    load = std::move(packet);  // nobody else sees the packet: it is the load itself
  else if (packet->clone(load).isError())
    return ZTError::eNoMemory;
  const int32_t index = outgoing_.addLoad(std::move(load));
  if (index < 0) return ZTError::eNoMemory;
  // A packet goes down whole or not at all: the cars made are taken off again when one fails.
  const size_t before = outgoing_.size();
  for (uint32_t at = 0; at < size;) {
    const uint32_t n = std::min(piece, size - at);
    ZTResultCode code = outgoing_.addCar(static_cast<uint32_t>(index), base + at, n, at == 0);
    at += n;
    const uint8_t flags = at < size ? kFragmentFlag : (kFragmentFlag | kLastFragmentFlag);
    if (code <= ZTError::eNoError) code = outgoing_.pushFixed(outgoing_.size() - 1, FragmentationHeader(flags));
    if (code > ZTError::eNoError) {
      outgoing_.truncate(before);
      return code;
    }
  }
  return ZTError::eNoError;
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
    const size_t before = outgoing_.size();
    if (outgoing_.append(std::move(packet)) > ZTError::eNoError ||
        outgoing_.pushFixed(before, FragmentationHeader(0)) > ZTError::eNoError) {
      outgoing_.truncate(before);
      ++stats_->drops;
    }
  }
}

TVQ_HOT_PATH ZTResultCode FragmentationStack::extract(stack::PacketTrain& train) {
  const size_t waiting = outgoing();
  if (waiting == 0) return ZTError::eNoError;
  size_t count = 0;
  uint64_t bytes = 0;
  while (count < waiting && count < config_->maxFragments) {
    bytes += outgoing_.payloadSize(sent_ + count);
    if (bytes >= config_->byteBudget) break;
    ++count;
  }
  if (count == 0) {
    logLevel(ZTLogLevel::eError, logPrefix(), u"_extract: extracted 0 fragments from buffer");
    return ZTError::eUnexpected;
  }
  if (sent_ == 0 && count == waiting && train.empty()) {
    // Everything goes in this pull: the pieces are handed over as they lie, and the pull's
    // empty train keeps its room here for the next fill.
    train.swap(outgoing_);
    return ZTError::eNoError;
  }
  // A packet all of whose pieces go in this pull leaves the layer with them.
  const ZTResultCode code = train.moveCars(outgoing_, sent_, count);
  if (code > ZTError::eNoError) return code;
  sent_ += count;
  if (sent_ == outgoing_.size()) {
    outgoing_.clear();
    sent_ = 0;
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH void FragmentationStack::pullTrain(stack::PacketTrain& train) {
  ZTResultCode code = ZTError::eNoError;
  if (outgoing() == 0) code = fill();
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
  reassembly_.clear();
  reassemblySize_ = 0;
  discarding_ = false;
}

TVQ_HOT_PATH ZTResultCode FragmentationStack::join(ZTMemBlock& joined) const {
  if (reassemblySize_ > UINT32_MAX) return ZTError::eNoMemory;
  const ZTResultCode code = joined.resizeForOverwrite(static_cast<uint32_t>(reassemblySize_));
  if (code > ZTError::eNoError) return code;
  // The room is made at its final size: every piece's bytes go straight in.
  uint8_t* at = joined.data();
  for (size_t i = 0; i < reassembly_.size(); ++i) {
    const uint32_t n = reassembly_.payloadSize(i);
    if (n == 0) continue;
    std::memcpy(at, reassembly_.payloadData(i), n);
    at += n;
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode FragmentationStack::reassemble(StackPacketPtr& out) {
  if (reassembly_.empty()) return ZTError::eVerifyFailed;
  std::shared_ptr<ZTMemBlock> joined(new (std::nothrow) ZTMemBlock());
  const ZTResultCode code = joined ? join(*joined) : ZTError::eNoMemory;
  // The first fragment's packet becomes the packet itself (taken when nobody else holds it).
  StackPacketPtr first;
  const ZTResultCode made = code > ZTError::eNoError ? code : reassembly_.packetOf(0, first);
  const size_t fragments = reassembly_.size();
  const uint64_t size = reassemblySize_;
  dropSeries();
  if (code > ZTError::eNoError) {
    // A packet joined only in part is dropped rather than delivered short.
    logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(),
              u"_reassemble: failed to reassemble %d fragments with a %d byte payload", static_cast<int32_t>(fragments),
              static_cast<int32_t>(size));
    return code;
  }
  if (made > ZTError::eNoError) return made;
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

TVQ_HOT_PATH ZTResultCode FragmentationStack::complete(bool isLast, StackPacketPtr& out) {
  if (!isLast) return ZTError::eNoError;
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
  stats_->drops += static_cast<int64_t>(reassembly_.size());
  dropSeries();
  discarding_ = !isLast;
}

void FragmentationStack::discard(bool isLast) {
  if (!discarding_) {
    ++stats_->overSizedPkts;
    logLevel(ZTLogLevel::eError, logPrefix(), u"_accumulate: dropping a series past %I64u bytes",
             config_->seriesCap());
    stats_->drops += static_cast<int64_t>(reassembly_.size());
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
  for (auto& packet : packets) {
    if (!packet) continue;
    FragmentationHeader header;
    const ZTResultCode code = packet->popFixedCode(header);
    if (code > ZTError::eNoError) {
      ++stats_->drops;
      headerFailed(code, logPrefix());
      continue;
    }
    const Fate fate = admit(header.value, packet->payloadSize());
    if (fate == Fate::eRefused) refuse();
    if (fate == Fate::eWhole) {
      if (&packets[kept] != &packet) packets[kept] = std::move(packet);
      ++kept;
    }
    if (fate != Fate::eKept) continue;
    const uint32_t size = packet->payloadSize();
    if (reassembly_.append(std::move(packet)) > ZTError::eNoError) {
      lose((header.value & kLastFragmentFlag) != 0);
      continue;
    }
    reassemblySize_ += size;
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
  for (size_t i = 0; i < train.size(); ++i) {
    FragmentationHeader header;
    const ZTResultCode code = train.popFixed(i, header);
    if (code > ZTError::eNoError) {
      ++stats_->drops;
      headerFailed(code, logPrefix());
      continue;
    }
    const uint32_t size = train.payloadSize(i);
    const Fate fate = admit(header.value, size);
    if (fate == Fate::eRefused) refuse();
    StackPacketPtr done;
    if (fate == Fate::eWhole && train.packetOf(i, done) > ZTError::eNoError) ++stats_->drops;
    if (fate == Fate::eKept) {
      // The fragment's car keeps its read for the series, which may go on in the next one.
      if (reassembly_.keepCar(train, i) > ZTError::eNoError) {
        lose((header.value & kLastFragmentFlag) != 0);
        continue;
      }
      reassemblySize_ += size;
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
