/*
 * Carries packets through two sequence windows and a buffer of unacknowledged copies. A pull
 * resends from the buffer in retransmit mode; otherwise it takes what an earlier pull held back,
 * or else asks the layers above, then numbers what the send window takes and holds the rest. A
 * push checks each header, which moves the windows and frees copies, and then tells the owner if a
 * pull is worthwhile. In send_ the cursor is the last number the peer acknowledged; in receive_ it
 * is the last one acknowledged to the peer. List and train calls share this state.
 */
#include "comm/transport/RetransmitStack.h"

#include <iterator>

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

using logging::logLevel;
using logging::logResult;
using stack::PacketList;
using stack::StackPacketPtr;

void RetransmitConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  config::addConfigPair(pairs, u"sendWindow", sendWindow);
  config::addConfigPair(pairs, u"ackWindow", ackWindow);
  config::addConfigPair(pairs, u"maxRetransmit", maxRetransmit);
}

RetransmitStats::RetransmitStats() : rtts(0, 100000) {
  for (int64_t at : {10, 100, 1000, 10000}) rtts.split(at);
}

void RetransmitStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  stats::addPair(pairs, ZTString(), u"retransmits", static_cast<uint64_t>(retransmits));
  stats::addPair(pairs, ZTString(), u"modeActivations", static_cast<uint64_t>(modeActivations));
  rtts.describe(pairs, options, u"rtts::");
  LayerStats::describe(pairs, options);
}

ZTResult RetransmitHeader::write(ZTMemWriter& writer) const {
  ZTResult result = writer.writeUInt16(ack);
  return result.isError() ? result : writer.writeUInt16(seq);
}

ZTResult RetransmitHeader::read(ZTMemReader& reader) {
  ZTResult result = reader.readUInt16(ack);
  return result.isError() ? result : reader.readUInt16(seq);
}

namespace {
// The low 16 bits are read as signed: 65,792 gives 256, 65,536 gives 0 and 40,000 gives -25,536.
// The constructor accepts the last two, so validate() has to be asked before use.
int32_t capacityOf(uint32_t configured) { return static_cast<int16_t>(configured & 0xFFFF); }
}  // namespace

RetransmitStack::RetransmitStack(std::shared_ptr<RetransmitConfig> config, std::shared_ptr<RetransmitStats> stats,
                                 AdjustedTime* clock)
    : config_(stack::recordOrDefault(std::move(config))),
      stats_(stack::recordOrDefault(std::move(stats))),
      clock_(clock ? clock : &AdjustedTime::instance()) {
  send_.capacity = capacityOf(config_->sendWindow);
  receive_.capacity = capacityOf(config_->ackWindow);
}

ZTResult RetransmitStack::validate() const {
  if (send_.capacity <= 0 || receive_.capacity <= 0) return ZTError::eVerifyFailed;
  return ZTError::eNoError;
}

void RetransmitStack::enterRetransmitMode() {
  // Only the change into the mode is counted, while the rewind and the notification below happen
  // on every call, also when a resend is already under way.
  if (!retransmitMode_) ++stats_->modeActivations;
  retransmitMode_ = true;
  buffer_.rewind();
  stack::notifyOwner(stackContext());
}

void RetransmitStack::leaveRetransmitMode() {
  retransmitMode_ = false;
  stack::notifyOwner(stackContext());
}

// Sorts a number that is not the next one. One within the last send_.capacity numbers is a
// duplicate, expected after the peer resends, and changes nothing; any other starts retransmit
// mode. With high = 300 and capacity 256, 100 is a duplicate and 302 is out of range. Either way
// admit() drops the packet without looking at its acknowledgement.
ZTResultCode RetransmitStack::unexpectedSeq(int32_t s) {
  if (seqInRange(s, seqDistance(receive_.high, send_.capacity), receive_.high)) return ZTError::eExists;
  enterRetransmitMode();
  logLevel(ZTLogLevel::eError, logPrefix(),
           u"_processSeq: entering retransmit mode, received out of range sequence %d window range: %d-%d, cursor=%d, "
           u"size=%d",
           s, receive_.low, receive_.high, receive_.cursor, receive_.size());
  return ZTError::eUnexpected;
}

void RetransmitStack::acknowledge(int32_t a) { buffer_.acknowledge(a, nowMicros(), stats_->rtts); }

ZTResultCode RetransmitStack::unexpectedAck(int32_t a) {
  logLevel(ZTLogLevel::eWarning, logPrefix(),
           u"_processAck: received out of range acknowledgement %d window range: %d-%d, cursor=%d, size=%d", a,
           send_.low, send_.high, send_.cursor, send_.size());
  return ZTError::eUnexpected;
}

bool RetransmitStack::unreadable(ZTResultCode code) {
  // A header can be read without error and still carry numbers outside the sequence space; the
  // success code it arrives with is replaced so that the log shows a failure.
  if (code <= ZTError::eNoError) code = ZTError::eBadFormat;
  ++stats_->drops;
  logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"push: encountered error during unserialize");
  return false;
}

TVQ_HOT_PATH void RetransmitStack::afterPush() {
  // A pull turned away by a full window asked nothing of the layers above: the owner must pull
  // again once acknowledgements make room, or the sender stalls with packets still to send.
  const bool resume = (refused_ || held() > 0) && send_.hasRoom();
  if (resume) refused_ = false;
  // Acknowledgements leave only on pulled packets, so one that is due needs a pull even when there
  // is no data to send.
  if (resume || ackDue()) stack::notifyOwner(stackContext());
}

TVQ_HOT_PATH void RetransmitStack::pushed(ZTResultCode code) const {
  if (code > ZTError::eNoError)
    logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"push: error pushing packets to top stack");
}

TVQ_HOT_PATH void RetransmitStack::push(PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  // The caller's list is spent: the packets to deliver move to its front and go on in it.
  size_t deliver = 0;
  // Null, unreadable, acknowledgement-only and out-of-order packets are left out. If high is 4 and
  // 5, 5, 6 arrive, the first 5 stays at index 0, the second is dropped, 6 moves to index 1 and
  // the list is cut to two.
  for (auto& packet : packets) {
    if (!packet) continue;
    RetransmitHeader header;
    if (!admit(packet->popFixedCode(header), header)) continue;
    if (&packets[deliver] != &packet) packets[deliver] = std::move(packet);
    ++deliver;
  }
  afterPush();
  packets.resize(deliver);
  if (!packets.empty()) pushed(links().push(packets).getCode());
}

TVQ_HOT_PATH void RetransmitStack::pushTrain(stack::PacketTrain& train) {
  stats_->pushes.add(static_cast<int64_t>(train.size()));
  // The cars to deliver close up at the train's front and go on in it.
  size_t deliver = 0;
  const size_t cars = train.size();
  for (size_t i = 0; i < cars; ++i) {
    RetransmitHeader header;
    if (!admit(train.popFixed(i, header), header)) continue;
    if (deliver != i) train.car(deliver) = train.car(i);
    ++deliver;
  }
  afterPush();
  train.truncate(deliver);
  if (!train.empty()) pushed(pushTrainUp(train));
}

void RetransmitStack::headerFailed(ZTResultCode code) const {
  logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"_pushHeader: filed to push retransmission header");
}

TVQ_HOT_PATH ZTResultCode RetransmitStack::headerOn(PacketList& out, size_t i, int32_t seq) {
  return headerPushed(out[i]->pushFixedCode(headerFor(seq)));
}

TVQ_HOT_PATH ZTResultCode RetransmitStack::headerOn(stack::PacketTrain& out, size_t i, int32_t seq) {
  return headerPushed(out.pushFixed(i, headerFor(seq)));
}

// An entry holds either a packet or a car over a shared load. The packet is cloned rather than
// moved out because the entry must stay in the buffer until it is acknowledged and may be resent
// again.
ZTResultCode RetransmitStack::appendKept(const RetransmitBuffer::Entry& entry, PacketList& out) {
  StackPacketPtr copy;
  if (entry.packet) {
    if (entry.packet->clone(copy).isError()) return ZTError::eNoMemory;
    out.push_back(std::move(copy));
    return ZTError::eNoError;
  }
  // A kept car goes out as the packet it stands for.
  stack::PacketTrain one;
  ZTResultCode code = one.appendCar(buffer_.loadOf(entry), entry.car);
  if (code <= ZTError::eNoError) code = one.unpack(out);
  return code;
}

ZTResultCode RetransmitStack::appendKept(const RetransmitBuffer::Entry& entry, stack::PacketTrain& out) {
  if (!entry.packet) return out.appendCar(buffer_.loadOf(entry), entry.car);
  StackPacketPtr copy;
  if (entry.packet->clone(copy).isError()) return ZTError::eNoMemory;
  return out.append(std::move(copy));
}

// Resends from the buffer's cursor, at most maxRetransmit packets a pull: with 25 waiting and a
// limit of 10, three pulls send 10, 10 and 5, and the third ends the mode. Each round must add
// exactly one item, since one number is written on one packet; anything else is cut off again and
// ends this pull's resending.
template <class Out>
void RetransmitStack::prepareRetransmits(Out& out) {
  const size_t first = out.size();
  while (buffer_.remaining() > 0 && out.size() - first < config_->maxRetransmit) {
    int32_t s = 0;
    const RetransmitBuffer::Entry* stored = nullptr;
    const size_t before = out.size();
    ZTResultCode code = buffer_.nextToResend(s, stored).getCode();
    if (code <= ZTError::eNoError) {
      code = appendKept(*stored, out);
      if (code > ZTError::eNoError)
        logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"_prepareClone: failed to clone packet");
    }
    if (code <= ZTError::eNoError && out.size() == before + 1) code = headerOn(out, before, s);
    if (code > ZTError::eNoError || out.size() != before + 1) {
      dropFrom(out, before);
      logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"pull: error preparing retransmit packets");
      break;
    }
    ++stats_->retransmits;
  }
  // This also covers a start with nothing to resend: the first pull adds no packet, leaves the
  // mode, and the notification brings the pull that fetches new data.
  if (buffer_.remaining() == 0) leaveRetransmitMode();
  // Copies are kept without a header, so each resent packet got a fresh one with the current
  // receive_.high, and nothing is left to acknowledge separately.
  if (out.size() > first) receive_.cursor = receive_.high;
}

// The packet has an empty body and kNoSeq as its number. It is neither kept in the buffer nor
// counted in the send window, so it is not resent if lost.
TVQ_HOT_PATH StackPacketPtr RetransmitStack::makeAckOnly() {
  StackPacketPtr packet;
  ZTResult result = stack::makePacket(std::make_shared<ZTMemBlock>(), packet);
  if (!result.isError()) result = headerPushed(packet->pushFixedCode(headerFor(kNoSeq)));
  if (!result.isError()) return packet;
  logResult(result, ZTLogLevel::eError, logPrefix(), u"_preparePackets: failed to create ack-only packet");
  return nullptr;
}

TVQ_HOT_PATH void RetransmitStack::addAckOnly(PacketList& packets) {
  StackPacketPtr packet = makeAckOnly();
  if (!packet) return;
  packets.push_back(std::move(packet));
  receive_.cursor = receive_.high;
}

TVQ_HOT_PATH void RetransmitStack::addAckOnly(stack::PacketTrain& train) {
  StackPacketPtr packet = makeAckOnly();
  if (!packet || train.append(std::move(packet)) > ZTError::eNoError) return;
  // The cursor moves only once the packet is in the train; after a failure the acknowledgement
  // stays due and a later pull tries again.
  receive_.cursor = receive_.high;
}

TVQ_HOT_PATH ZTResult RetransmitStack::keep(PacketList& out, size_t i, uint64_t now) {
  return buffer_.add(seqNext(send_.high), now, *out[i]);
}

TVQ_HOT_PATH ZTResult RetransmitStack::keep(stack::PacketTrain& out, size_t i, uint64_t now) {
  const stack::PacketTrain::Car& car = out.car(i);
  return buffer_.add(seqNext(send_.high), now, out.load(car.load), car);
}

TVQ_HOT_PATH void RetransmitStack::hold(PacketList& out, size_t from) {
  for (size_t i = from; i < out.size(); ++i)
    if (out[i]) held_.push_back(std::move(out[i]));
}

TVQ_HOT_PATH void RetransmitStack::hold(stack::PacketTrain& out, size_t from) {
  if (heldTrain_.appendCars(out, from, out.size() - from) > ZTError::eNoError) stats_->drops += out.size() - from;
}

// Handles the items from `first` on; those before it belong to the caller and stay untouched. The
// copy is stored before the window advances, so an item that cannot be kept uses up no number. If
// high is 7 and the second of three items fails, the first goes out as 8 and the third as 9, moved
// up into the gap.
template <class Out>
TVQ_HOT_PATH void RetransmitStack::preparePackets(Out& packets, size_t first) {
  // One time for the whole pull: its packets leave together.
  const uint64_t now = packets.size() > first ? nowMicros() : 0;
  // The packets that go out close up at the front of the caller's part of the list.
  size_t out = first;
  size_t i = first;
  for (; i < packets.size(); ++i) {
    if (!present(packets, i)) continue;
    // Once the window is full it stays full for the rest of the pull: the rest is held.
    if (!send_.hasRoom()) break;
    // The buffer keeps the packet as it came from above; the header goes on the one sent.
    ZTResult result = keep(packets, i, now);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, logPrefix(), u"_prepareClone: failed to clone packet");
      ++stats_->drops;
      continue;
    }
    send_.advance();
    // By now the number is used and the copy is in the buffer, so an item without a header is left
    // out of this pull but can still go out in a resend.
    if (headerOn(packets, i, send_.high) > ZTError::eNoError) continue;
    if (out != i) moveItem(packets, i, out);
    ++out;
  }
  // The tail must be held before the cut below, which would otherwise discard it.
  if (i < packets.size()) hold(packets, i);
  dropFrom(packets, out);
  if (packets.size() == first) {
    if (ackDue()) addAckOnly(packets);
  } else {
    receive_.cursor = receive_.high;
  }
}

TVQ_HOT_PATH void RetransmitStack::prepareTrain(stack::PacketTrain& train, size_t first) {
  // The room for every car is made at once; without it each car takes the path that logs a
  // failure of its own.
  if (train.size() == first || !buffer_.reserveMore(train.size() - first)) return preparePackets(train, first);
  const uint64_t now = nowMicros();
  // The cars the window takes, as advancing it car by car would count them (once full it stays
  // full for the rest of the pull); each is kept as it came from above, then gets its header.
  const size_t cars = train.size();
  const int32_t capacity = send_.capacity;
  int32_t used = send_.size();
  int32_t ahead = seqDistance(send_.high, send_.cursor);
  int32_t low = send_.low;
  int32_t high = send_.high;
  const int32_t last = high;
  size_t taken = 0;
  // `ahead` counts numbers sent but not yet acknowledged; `used` is the window's size, which stops
  // growing at capacity, after which low slides instead. With capacity 4, used 4, high 10 and
  // cursor 8, ahead starts at 2, so two of five cars are taken as 11 and 12 and three are held.
  while (first + taken < cars && (used < capacity || ahead < capacity)) {
    if (used < capacity)
      ++used;
    else
      low = seqNext(low);
    high = seqNext(high);
    ahead = seqNext(ahead);
    ++taken;
  }
  buffer_.addCars(seqNext(last), now, train, first, taken);
  send_.low = low;
  send_.high = high;
  // The cars that go out close up at the front of the caller's part; the rest is held.
  const auto ack = static_cast<uint16_t>(receive_.high);
  size_t out = first;
  int32_t seq = last;
  for (size_t i = first; i < first + taken; ++i) {
    // The number moves on even if the header then fails, because addCars has already tied each car
    // to its place in the sequence.
    seq = seqNext(seq);
    if (headerPushed(train.pushFixed(i, RetransmitHeader(ack, static_cast<uint16_t>(seq)))) > ZTError::eNoError)
      continue;
    if (out != i) train.car(out) = train.car(i);
    ++out;
  }
  if (first + taken < cars) hold(train, first + taken);
  train.truncate(out);
  if (train.size() == first) {
    if (ackDue()) addAckOnly(train);
  } else {
    receive_.cursor = receive_.high;
  }
}

TVQ_HOT_PATH bool RetransmitStack::startPull() {
  if (send_.hasRoom()) return true;
  logLevel(ZTLogLevel::eWarning, logPrefix(), u"pull: send window is full - last sent seq=%d ack=%d", send_.high,
           send_.cursor);
  refused_ = true;
  return false;
}

// Resending comes before the window check because its packets already have numbers and need no
// room. Held packets go before anything new, and the layers above are not asked in the same pull,
// which keeps the order in which packets came down.
TVQ_HOT_PATH void RetransmitStack::pull(PacketList& packets) {
  if (retransmitMode_) return prepareRetransmits(packets);
  if (!startPull()) {
    if (ackDue()) addAckOnly(packets);
    return;
  }
  const size_t first = packets.size();
  if (!heldTrain_.empty()) {
    heldTrain_.unpack(packets);
  } else if (held_.empty()) {
    ZTResult result = links().pull(packets);
    stats_->pulls.add(static_cast<int64_t>(packets.size() - first));
    if (result.isError())
      logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error pulling packets from top stack");
  } else {
    packets.insert(packets.end(), std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
    // This has to happen before preparePackets, which puts whatever still does not fit back into
    // held_; the moved-from entries would otherwise stay in front and keep held() above zero.
    held_.clear();
  }
  preparePackets(packets, first);
}

TVQ_HOT_PATH void RetransmitStack::pullTrain(stack::PacketTrain& train) {
  if (retransmitMode_) return prepareRetransmits(train);
  if (!startPull()) {
    if (ackDue()) addAckOnly(train);
    return;
  }
  const size_t first = train.size();
  if (!held_.empty()) {
    for (auto& packet : held_) train.append(std::move(packet));
    held_.clear();
  } else if (heldTrain_.empty()) {
    const ZTResultCode code = pullTrainUp(train);
    stats_->pulls.add(static_cast<int64_t>(train.size() - first));
    if (code > ZTError::eNoError)
      logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"pull: error pulling packets from top stack");
  } else {
    train.append(heldTrain_);
  }
  prepareTrain(train, first);
}

void RetransmitStack::handleInbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eStart) return enterRetransmitMode();
  logSpurious(ZTLogLevel::eWarning, u"handleInbound: received spurious event of type %d", event);
}

void RetransmitStack::handleOutbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eError, u"handleOutbound: received spurious event: %d", event);
}

}  // namespace comm::transport
