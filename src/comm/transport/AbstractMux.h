// AbstractMux: joins many upper stacks onto one lower stack. Going up it reads a small header from
// each packet, which names the upper link the packet belongs to; going down it pulls, fairly and
// within a per-pull budget, from the upper links that announced data and stamps each packet with
// its link's header. ProtocolMux and ChannelMux define the header.
//
// Readiness: a NotifyEvent from an upper stack (its path runs through this multiplexer) puts the
// link's id on the pending list. A pull runs rounds over the active list; a link is pulled at
// most once per round, a link that yields packets goes back on the pending list, and a round
// stops before the next link once maxPackets packets or maxBytes payload bytes are gathered (a
// link's batch is never split).
//
// A round that meets an unknown or dead link still hands down what the other links gave: those
// packets have left their layers and would otherwise be lost.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "comm/config/IConfigRecord.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stack/SpareList.h"
#include "comm/stats/CoreStats.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

struct MuxConfig : config::IConfigRecord {
  uint32_t maxBytes = 12288;  // 0: no byte limit
  uint32_t maxPackets = 15;   // 0: no packet limit
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

// Upper links by id, and the round in which each was last pulled. The first link registered is
// kept in place and the others in a map: nearly always there is one, and each push and pull then
// finds it without a lookup or a visit to a map node.
class MuxLinkMgr final : public stack::ILinkMgr {
 public:
  stack::StackLinkPtr getUpperLink(int64_t linkId) override;
  stack::StackLinkPtr getUpperLink() override { return getUpperLink(0); }
  void setUpperLink(int64_t linkId, stack::StackLinkPtr link) override;
  void setUpperLink(stack::StackLinkPtr link) override { setUpperLink(0, std::move(link)); }
  // 2008 for an unknown id, 2002 when the link's stack is gone.
  ZTResult push(int64_t linkId, stack::PacketList& packets) override;
  ZTResult push(stack::PacketList& packets) override { return push(0, packets); }
  // In line: every push of a train asks.
  ZTResultCode pushTrainCode(int64_t linkId, stack::PacketTrain& train) {
    Entry* entry = find(linkId);
    if (!entry) return ZTError::eNotFound;
    return entry->link->pushTrainCode(train);
  }
  ZTResultCode pushTrainCode(stack::PacketTrain& train) override { return pushTrainCode(0, train); }
  // As push; a link already pulled in this round gives nothing.
  ZTResult pull(int64_t linkId, stack::PacketList& packets) override;
  ZTResult pull(stack::PacketList& packets) override { return pull(0, packets); }
  // In line: each round of every pull asks.
  ZTResultCode pullTrainCode(int64_t linkId, stack::PacketTrain& train) {
    Entry* entry = find(linkId);
    if (!entry) return ZTError::eNotFound;
    if (entry->round == round_) return ZTError::eNoError;
    entry->round = round_;
    return entry->link->pullTrainCode(train);
  }
  ZTResultCode pullTrainCode(stack::PacketTrain& train) override { return pullTrainCode(0, train); }
  stack::StackLinkPtr getLowerLink() override { return lower_; }
  void setLowerLink(stack::StackLinkPtr link) override { lower_ = std::move(link); }
  void startRound() { ++round_; }

 private:
  struct Entry {
    stack::StackLinkPtr link;
    uint64_t round = 0;
  };
  Entry* find(int64_t linkId) {
    if (first_.link && linkId == firstId_) return &first_;
    if (more_.empty()) return nullptr;
    auto it = more_.find(linkId);
    return it == more_.end() ? nullptr : &it->second;
  }
  int64_t firstId_ = 0;
  Entry first_;  // unused while its link is empty
  std::map<int64_t, Entry> more_;
  uint64_t round_ = 0;
  stack::StackLinkPtr lower_;
};

// The packets of one pull go straight onto the caller's list; each run names the link that gave
// the packets up to its end index there.
using MuxRuns = std::vector<std::pair<int64_t, size_t>>;

class MuxScheduler {
 public:
  MuxScheduler(const MuxConfig& config) : config_(config) {}
  void markReady(int64_t linkId) { pending_.push_back(linkId); }
  // The packets of up to two rounds, appended to `out` (a list or a train); `gathered` counts
  // them. After each link that gave some, `onRun(id, before)` is told where its run began in
  // `out` (it may change what lies from there on). The first failed link pull is answered.
  template <class Out, class OnRun>
  ZTResultCode schedule(MuxLinkMgr& links, Out& out, uint64_t& gathered, OnRun&& onRun);
  const std::vector<int64_t>& pending() const { return pending_; }

 private:
  void swap();
  template <class Out, class OnRun>
  ZTResultCode round(MuxLinkMgr& links, Out& out, uint64_t& packets, OnRun& onRun);
  // One link's pull appended to `out`, counting what it added (its bytes only with `countBytes`).
  ZTResultCode pullLink(MuxLinkMgr& links, int64_t id, stack::PacketList& out, uint64_t& packets, uint64_t& bytes,
                    bool countBytes);
  ZTResultCode pullLink(MuxLinkMgr& links, int64_t id, stack::PacketTrain& out, uint64_t& packets, uint64_t& bytes,
                    bool countBytes);

  const MuxConfig& config_;
  std::vector<int64_t> active_;
  std::vector<int64_t> pending_;
  size_t position_ = 0;
  stack::SpareList<stack::PacketList> pulled_;
};

class AbstractMux : public stack::AbstractAtomicStack {
 public:
  AbstractMux(std::shared_ptr<MuxConfig> config, std::shared_ptr<stats::LayerStats> stats);
  void push(stack::PacketList& packets) override;
  // Each car popped of its header; cars for one link go on in the train itself, cars for
  // several as one train per link, in the order of their ids. The train is spent.
  void pushTrain(stack::PacketTrain& train) override;
  void pull(stack::PacketList& packets) override;
  void pullTrain(stack::PacketTrain& train) override;
  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"AbstractMux"; }
  const MuxScheduler& scheduler() const { return scheduler_; }

 protected:
  // Codes, not results: each packet of every pull and push asks.
  virtual ZTResultCode addHeader(int64_t linkId, stack::StackPacket& packet) = 0;
  // The link's header on each car of a run, from `at` to `end` (one call per run, not per car):
  // see headersOn. The number of cars kept afterwards.
  virtual size_t addHeaders(int64_t linkId, stack::PacketTrain& train, size_t at, size_t end, size_t kept) = 0;
  // The header on each car from `at` to `end`; a car whose header fails is dropped (counted and
  // logged) and the rest close up behind the `kept` cars before them.
  template <class Header>
  size_t headersOn(const Header& header, stack::PacketTrain& train, size_t at, size_t end, size_t kept) {
    for (; at < end; ++at) {
      if (headerAdded(train.pushFixed(at, header)) > ZTError::eNoError) {
        ++stats_->drops;
        continue;
      }
      if (kept != at) train.car(kept) = train.car(at);
      ++kept;
    }
    return kept;
  }
  // The code of adding a header, its failure logged (in line: every car asks).
  ZTResultCode headerAdded(ZTResultCode code) const {
    if (code > ZTError::eNoError) headerFailed(code);
    return code;
  }
  virtual ZTResultCode processHeader(stack::StackPacket& packet, int64_t& linkId) = 0;
  // The links a pushed train's cars are for, read off their headers.
  struct TrainLinks {
    int64_t single = 0;  // the link of every car kept, until a second one turns up
    bool several = false;
    std::vector<int64_t> ids;  // each kept car's link, once there are several
    ZTResultCode first = ZTError::eNoError;  // the first failure to read a header
  };
  // Each car popped of its header (one call per train, not per car): see linksOf. The number of
  // cars kept.
  virtual size_t processHeaders(stack::PacketTrain& train, TrainLinks& links) = 0;
  // Each car's header popped and its link noted; a car whose header cannot be read is dropped
  // (counted and logged) and the rest close up.
  template <class Header, class LinkOf>
  size_t linksOf(stack::PacketTrain& train, TrainLinks& links, LinkOf linkOf) {
    size_t kept = 0;
    const size_t cars = train.size();
    for (size_t i = 0; i < cars; ++i) {
      Header header;
      const ZTResultCode code = headerRead(train.popFixed(i, header));
      if (code > ZTError::eNoError) {
        ++stats_->drops;
        if (links.first <= ZTError::eNoError) links.first = code;
        continue;
      }
      const int64_t id = linkOf(header);
      if (kept == 0) links.single = id;
      if (id != links.single || links.several) [[unlikely]]
        noteLink(links, kept, id);
      if (kept != i) train.car(kept) = train.car(i);
      ++kept;
    }
    return kept;
  }
  // The code of reading a header, its failure logged.
  ZTResultCode headerRead(ZTResultCode code) const {
    if (code > ZTError::eNoError) headerReadFailed(code);
    return code;
  }

 private:
  TVQ_COLD_PATH void headerFailed(ZTResultCode code) const;
  TVQ_COLD_PATH void headerReadFailed(ZTResultCode code) const;
  // A car's link once a second one has turned up among a train's cars (the `kept` cars before
  // the first such car were all for the first link).
  TVQ_COLD_PATH static void noteLink(TrainLinks& links, size_t kept, int64_t id);
  // A train whose cars are for several links, split into one train per link.
  void pushSplit(stack::PacketTrain& train, const std::vector<int64_t>& ids, ZTResultCode first);
  TVQ_COLD_PATH void sortFailed(ZTResultCode first) const;
  MuxLinkMgr& muxLinks() { return muxLinks_; }
  void verifyPath(const std::vector<int64_t>* path);
  template <class Bucket>
  void pushLink(int64_t id, Bucket& bucket);
  ZTResultCode deliverTo(int64_t id, stack::PacketList& bucket) { return muxLinks().push(id, bucket).getCode(); }
  ZTResultCode deliverTo(int64_t id, stack::PacketTrain& bucket) { return muxLinks().pushTrainCode(id, bucket); }
  // Each item from `first` on gets its run's header where it lies; one that cannot is dropped
  // and the rest close up behind it. The number kept.
  size_t addHeaders(const MuxRuns& runs, stack::PacketList& out, size_t first);

  // Declared first: the base keeps its address, and it outlives everything below.
  MuxLinkMgr muxLinks_;
  std::shared_ptr<MuxConfig> config_;
  std::shared_ptr<stats::LayerStats> stats_;
  MuxScheduler scheduler_;
  stack::SpareList<MuxRuns> runs_;
};

}  // namespace comm::transport
