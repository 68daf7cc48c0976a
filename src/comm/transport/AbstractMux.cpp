/*
 * Sorts packets coming up from one lower stack to the upper links named in their headers, and
 * gathers packets going down from links that announced data. Notifications drive the downward
 * path: verifyPath reads a link id off the event's path and queues it, and a later pull runs the
 * scheduler's rounds and puts headers on what they gave. Both directions exist for a packet list
 * and for a train, sharing the link table, the counters and the scheduler's id lists. Push and
 * pull return nothing, so packets dropped here show in the drop counter.
 */
#include "comm/transport/AbstractMux.h"

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"
#include "runtime/core/ZTString.h"

namespace comm::transport {

using logging::logLevel;
using logging::logResult;
using stack::PacketList;

void MuxConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  config::addConfigPair(pairs, u"maxBytes", maxBytes);
  config::addConfigPair(pairs, u"maxPackets", maxPackets);
}

stack::StackLinkPtr MuxLinkMgr::getUpperLink(int64_t linkId) {
  Entry* entry = find(linkId);
  return entry ? entry->link : nullptr;
}

// An empty link removes the id, and removing an unknown id does nothing. Once the in-place slot is
// cleared, the next new id takes it even while others sit in the map; find tests the slot's link
// first, so a cleared slot never matches.
void MuxLinkMgr::setUpperLink(int64_t linkId, stack::StackLinkPtr link) {
  Entry* entry = find(linkId);
  if (!link) {
    if (entry == &first_)
      first_ = Entry();
    else if (entry)
      more_.erase(linkId);
    return;
  }
  if (entry) {
    // Only the link is replaced. The entry's round stays, so a link swapped in after its id was
    // pulled gives nothing until the next round.
    entry->link = std::move(link);
  } else if (!first_.link) {
    firstId_ = linkId;
    first_ = Entry{std::move(link), 0};
  } else {
    more_[linkId].link = std::move(link);
  }
}

TVQ_HOT_PATH ZTResult MuxLinkMgr::push(int64_t linkId, PacketList& packets) {
  Entry* entry = find(linkId);
  if (!entry) return ZTError::eNotFound;
  return entry->link->push(packets);
}

TVQ_HOT_PATH ZTResult MuxLinkMgr::pull(int64_t linkId, PacketList& packets) {
  Entry* entry = find(linkId);
  if (!entry) return ZTError::eNotFound;
  // An id can be queued twice, and the repeat must not look like a failure, so it answers eNoError
  // and adds nothing. The round is noted before the pull, so a pull that fails uses up the link's
  // turn too.
  if (entry->round == round_) return ZTError::eNoError;
  entry->round = round_;
  return entry->link->pull(packets);
}

// Only for a used-up active_, since whatever is left in it is discarded. clear keeps the vector's
// capacity, so the two lists trade their storage back and forth.
TVQ_HOT_PATH void MuxScheduler::swap() {
  active_.swap(pending_);
  pending_.clear();
  position_ = 0;
}

TVQ_HOT_PATH ZTResultCode MuxScheduler::pullLink(MuxLinkMgr& links, int64_t id, PacketList& out, uint64_t& packets,
                                           uint64_t& bytes, bool) {
  PacketList pulled = pulled_.take();
  pulled.reserve(stack::kPullReserve);
  const ZTResultCode code = links.pull(id, pulled).getCode();
  // Packets are taken over whatever code the pull gave. Empty slots are left out, which lets
  // addHeaders dereference each item of a run unchecked.
  for (auto& packet : pulled) {
    if (!packet) continue;
    ++packets;
    bytes += packet->payloadSize();
    out.push_back(std::move(packet));
  }
  pulled_.give(pulled);
  return code;
}

TVQ_HOT_PATH inline ZTResultCode MuxScheduler::pullLink(MuxLinkMgr& links, int64_t id, stack::PacketTrain& out,
                                           uint64_t& packets, uint64_t& bytes, bool countBytes) {
  const size_t before = out.size();
  const ZTResultCode code = links.pullTrainCode(id, out);
  const size_t after = out.size();
  packets += after - before;
  if (countBytes)
    for (size_t i = before; i < after; ++i) bytes += out.payloadSize(i);
  return code;
}

template <class Out, class OnRun>
TVQ_HOT_PATH ZTResultCode MuxScheduler::round(MuxLinkMgr& links, Out& out, uint64_t& packets, OnRun& onRun) {
  // Must come before the loop: the new round number is what lets a link pulled in the last round
  // be pulled again.
  links.startRound();
  packets = 0;
  uint64_t bytes = 0;
  ZTResultCode first = ZTError::eNoError;
  // position_ outlives the call, so a round stopped by a limit resumes at the next link on the
  // next pull. With maxPackets 15 and links 4, 7 and 9 giving 10 packets each, link 4 makes 10,
  // link 7 makes 20, and the loop stops before 9, where the next pull begins.
  for (; position_ < active_.size(); ++position_) {
    if (config_.maxPackets != 0 && packets >= config_.maxPackets) break;
    if (config_.maxBytes != 0 && bytes >= config_.maxBytes) break;
    const int64_t id = active_[position_];
    const size_t before = out.size();
    const uint64_t had = packets;
    // The bytes only matter when another link may follow in this round.
    const bool countBytes = config_.maxBytes != 0 && position_ + 1 < active_.size();
    const ZTResultCode code = pullLink(links, id, out, packets, bytes, countBytes);
    if (code > ZTError::eNoError && first <= ZTError::eNoError) first = code;
    // A link that gave nothing is not queued again; it comes back only through markReady.
    if (packets == had) continue;
    onRun(id, before);
    pending_.push_back(id);
  }
  return first;
}

template <class Out, class OnRun>
TVQ_HOT_PATH ZTResultCode MuxScheduler::schedule(MuxLinkMgr& links, Out& out, uint64_t& gathered, OnRun&& onRun) {
  gathered = 0;
  if (position_ >= active_.size()) {
    if (pending_.empty()) return ZTError::eNoError;
    swap();
  }
  const ZTResultCode code = round(links, out, gathered, onRun);
  // A round that gathered nothing cannot have met a limit, so it ran active_ to its end and swap
  // discards no waiting link. This covers an old list whose remaining links have run dry while
  // newly notified ones wait in pending_.
  if (gathered != 0 || pending_.empty()) return code;
  swap();
  const ZTResultCode second = round(links, out, gathered, onRun);
  return code > ZTError::eNoError ? code : second;
}

// The scheduler keeps a reference to the record that config_ holds, so config_ must stay declared
// before scheduler_ and must not be pointed at another record later.
AbstractMux::AbstractMux(std::shared_ptr<MuxConfig> config, std::shared_ptr<stats::LayerStats> stats)
    : AbstractAtomicStack(muxLinks_),
      config_(stack::recordOrDefault(std::move(config))),
      stats_(stack::recordOrDefault(std::move(stats))),
      scheduler_(*config_) {}

template <class Bucket>
TVQ_HOT_PATH void AbstractMux::pushLink(int64_t id, Bucket& bucket) {
  if (bucket.empty()) return;
  // Taken before delivery, because the link may empty the bucket. Only eNotFound is counted as a
  // drop here; with any other code the link was handed the packets.
  const size_t count = bucket.size();
  if (deliverTo(id, bucket) != ZTError::eNotFound) return;
  stats_->drops += static_cast<int64_t>(count);
  logLevel(ZTLogLevel::eError, logPrefix(), u"_pushBuckets: link %I64d not found, dropping %d packets", id,
           static_cast<int32_t>(count));
}

TVQ_HOT_PATH void AbstractMux::push(PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  // Nearly always every packet is for one link: the caller's list is spent, so they close up at
  // its front and go on in it; buckets by link are made only once a second link turns up.
  size_t kept = 0;
  int64_t singleId = 0;
  std::map<int64_t, PacketList> buckets;
  ZTResultCode first = ZTError::eNoError;
  for (auto& packet : packets) {
    if (!packet) continue;
    int64_t id = 0;
    const ZTResultCode code = processHeader(*packet, id);
    if (code > ZTError::eNoError) {
      ++stats_->drops;
      if (first <= ZTError::eNoError) first = code;
      continue;
    }
    if (buckets.empty() && (kept == 0 || id == singleId)) {
      singleId = id;
      if (&packets[kept] != &packet) packets[kept] = std::move(packet);
      ++kept;
      continue;
    }
    // The second link has just turned up, so the packets closed up so far, all for singleId, move
    // to their own bucket first. For links 4, 4, 9, 4 the first two go to bucket 4, then 9 to its
    // own, and the last joins bucket 4 behind them, so order within a link holds.
    if (buckets.empty()) {
      const auto begin = packets.begin();
      buckets[singleId].assign(std::make_move_iterator(begin),
                               std::make_move_iterator(begin + static_cast<std::ptrdiff_t>(kept)));
    }
    buckets[id].push_back(std::move(packet));
  }
  if (first > ZTError::eNoError)
    logResult(ZTResult(first), ZTLogLevel::eError, logPrefix(), u"_sortPackets: error sorting packets");
  // Also reached when every header failed: kept is 0, the list shrinks to nothing and pushLink
  // returns at once.
  if (buckets.empty()) {
    packets.resize(kept);
    pushLink(singleId, packets);
    return;
  }
  for (auto& [id, bucket] : buckets) pushLink(id, bucket);
}

void AbstractMux::headerReadFailed(ZTResultCode code) const {
  logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"_processHeader: error popping packet header");
}

void AbstractMux::sortFailed(ZTResultCode first) const {
  logResult(ZTResult(first), ZTLogLevel::eError, logPrefix(), u"_sortPackets: error sorting packets");
}

// Keeps ids in step with the kept cars, one id per car. If three cars for link 4 came before one
// for link 9, ids becomes 4, 4, 4 and then 9 is added.
void AbstractMux::noteLink(TrainLinks& links, size_t kept, int64_t id) {
  if (!links.several) {
    links.several = true;
    links.ids.assign(kept, links.single);
  }
  links.ids.push_back(id);
}

TVQ_HOT_PATH void AbstractMux::pushTrain(stack::PacketTrain& train) {
  stats_->pushes.add(static_cast<int64_t>(train.size()));
  // Nearly always every car is for one link: they close up at the train's front and the train
  // goes on; the cars' links are noted only once a second link turns up.
  TrainLinks links;
  // Cut to the kept cars before anything else, because pushSplit indexes ids by car position.
  train.truncate(processHeaders(train, links));
  if (links.several) return pushSplit(train, links.ids, links.first);
  if (links.first > ZTError::eNoError) sortFailed(links.first);
  pushLink(links.single, train);
}

void AbstractMux::pushSplit(stack::PacketTrain& train, const std::vector<int64_t>& ids, ZTResultCode first) {
  if (first > ZTError::eNoError) sortFailed(first);
  std::map<int64_t, stack::PacketTrain> buckets;
  for (size_t i = 0; i < train.size(); ++i) {
    stack::PacketTrain& bucket = buckets[ids[i]];
    if (bucket.appendCars(train, i, 1) > ZTError::eNoError) ++stats_->drops;
  }
  for (auto& [id, bucket] : buckets) pushLink(id, bucket);
}

void AbstractMux::headerFailed(ZTResultCode code) const {
  logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"_addHeader: error adding packet header");
}

// Runs hold end indexes, so the list must not shrink until all are stamped. With first 2 and runs
// (7, 4) and (9, 5), items 2 and 3 get link 7's header and item 4 gets link 9's; if item 3 fails,
// item 4 moves to place 3 and the answer is 4.
TVQ_HOT_PATH size_t AbstractMux::addHeaders(const MuxRuns& runs, PacketList& out, size_t first) {
  size_t kept = first;
  size_t at = first;
  for (const auto& [id, end] : runs) {
    for (; at < end; ++at) {
      if (addHeader(id, *out[at]) > ZTError::eNoError) {
        ++stats_->drops;
        continue;
      }
      if (kept != at) out[kept] = std::move(out[at]);
      ++kept;
    }
  }
  return kept;
}

TVQ_HOT_PATH void AbstractMux::pull(PacketList& packets) {
  const size_t first = packets.size();
  MuxRuns runs = runs_.take();
  uint64_t gathered = 0;
  const ZTResultCode code = scheduler_.schedule(
      muxLinks(), packets, gathered, [&runs, &packets](int64_t id, size_t) { runs.emplace_back(id, packets.size()); });
  if (code > ZTError::eNoError) logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"pull: error pulling from higher stacks");
  // Counted before headers are added, so a packet whose header then fails is in both pulls and
  // drops.
  stats_->pulls.add(static_cast<int64_t>(packets.size() - first));
  packets.resize(addHeaders(runs, packets, first));
  runs_.give(runs);
}

TVQ_HOT_PATH void AbstractMux::pullTrain(stack::PacketTrain& train) {
  // Each link's run gets its header as soon as it is pulled (one call per run); a car whose
  // header fails is dropped there and the next run follows the cars kept.
  uint64_t gathered = 0;
  const ZTResultCode code = scheduler_.schedule(muxLinks(), train, gathered, [this, &train](int64_t id, size_t before) {
    train.truncate(addHeaders(id, train, before, train.size(), before));
  });
  if (code > ZTError::eNoError) logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"pull: error pulling from higher stacks");
  stats_->pulls.add(static_cast<int64_t>(gathered));
}

namespace {
ZTString pathText(const std::vector<int64_t>& path) {
  ZTString text(u"[");
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += u", ";
    text += ZTString(static_cast<int64_t>(path[i]), 10);
  }
  text += u"]";
  return text;
}
}  // namespace

// The notifier's path must begin with this stack's own path, and the next element is the upper
// link's id. With own path [5], [5, 9] marks link 9 ready, [5] names no link and is passed over
// quietly, and [4, 9] or a null path is logged and ignored.
TVQ_HOT_PATH void AbstractMux::verifyPath(const std::vector<int64_t>* path) {
  static const std::vector<int64_t> kEmpty;
  const std::vector<int64_t>& theirs = path ? *path : kEmpty;
  const std::vector<int64_t>& own = stackContext().path;
  size_t common = 0;
  while (common < theirs.size() && common < own.size() && theirs[common] == own[common]) ++common;
  if (common < own.size()) {
    logLevel(ZTLogLevel::eError, logPrefix(), u"_verifyPath: notify was sent on the wrong path %s -> %s",
             pathText(theirs).c_str(), pathText(own).c_str());
    return;
  }
  if (theirs.size() <= own.size()) return;
  const int64_t id = theirs[own.size()];
  if (!muxLinks().getUpperLink(id))
    logLevel(ZTLogLevel::eError, logPrefix(), u"_verifyPath: notified for unknown link id %I64d", id);
  // An unknown id is queued as well. Unless its link is set before the pull, the round reports
  // eNotFound, and the id drops off the list because it gave nothing.
  scheduler_.markReady(id);
}

TVQ_HOT_PATH void AbstractMux::handleInbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eNotify) {
    verifyPath(static_cast<const stack::NotifyEvent&>(event).payload());
    return;
  }
  logSpurious(ZTLogLevel::eError, u"handleInbound: received spurious event: %d", event);
}

void AbstractMux::handleOutbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eError, u"handleOutbound: received spurious event %d", event);
}

}  // namespace comm::transport
