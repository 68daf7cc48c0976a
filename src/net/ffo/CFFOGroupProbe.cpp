// The group's probe rounds: sending the numbered records, reading the echoes, the decayed RTT
// sums the monitors test, and giving up on connections that stop answering.
#include <algorithm>
#include <cmath>

#include "net/ffo/CFFOGroup.h"
#include "net/ffo/CFFOMain.h"
#include "net/socket/JSocket.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

// Index 0 lets nothing pass; index k the negated one-sided 99 % Student t quantile for k degrees
// of freedom.
constexpr float kCriticalT[CFFOGroup::kCriticalValues] = {
    -1.0e38f, -31.82f,  -6.9646f, -4.5407f, -3.7463f, -3.3648f, -3.1427f, -2.998f,  -2.8965f, -2.8214f, -2.7638f,
    -2.7181f, -2.681f,  -2.6503f, -2.6245f, -2.6025f, -2.5835f, -2.5669f, -2.5524f, -2.5395f, -2.528f,  -2.5176f,
    -2.5083f, -2.4999f, -2.4922f, -2.4851f, -2.4786f, -2.4727f, -2.4671f, -2.462f,  -2.4573f, -2.4528f, -2.4487f,
    -2.4448f, -2.4411f, -2.4377f, -2.4345f, -2.4314f, -2.4286f, -2.4258f, -2.4233f, -2.4208f, -2.4185f, -2.4163f,
    -2.4141f, -2.4121f, -2.4102f, -2.4083f, -2.4066f, -2.4049f, -2.4033f, -2.4017f, -2.4002f, -2.3988f, -2.3974f,
    -2.3961f, -2.3948f, -2.3936f, -2.3924f, -2.3912f, -2.3901f,
};

constexpr uint32_t kProbeBytes = 4;
constexpr uint32_t kReadBytes = 1024;

double seconds(int64_t micros) { return static_cast<double>(micros) / 1000000.0; }

}  // namespace

// An index outside the table takes the nearest end: -1 gives entry 0, 75 gives entry 60.
double CFFOGroup::criticalValue(int32_t k) { return kCriticalT[std::clamp(k, 0, kCriticalValues - 1)]; }

ZTResult CFFOGroup::setPeriod(int32_t value) {
  if (value == 0) return ztErrorAt(ZTError::eBadParameter, u"Invalid period", ZT_HERE);
  ZTGuard<ZTCriticalSection> guard(&lock_);
  // The unsigned comparison sends negative values to the upper limit: -1 becomes 4294967295 and is
  // stored as 30. With zero refused above, the period stays within 1 to 30 ticks.
  period_ = static_cast<int32_t>(std::min(static_cast<uint32_t>(value), static_cast<uint32_t>(kMaxPeriod)));
  return ZTError::eNoError;
}

int32_t CFFOGroup::getPeriod() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return period_;
}

ZTResult CFFOGroup::attachPingerSink(const std::shared_ptr<IFFOPingerSink>& sink) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (std::find(pingerSinks_.begin(), pingerSinks_.end(), sink) != pingerSinks_.end())
    return ztErrorAt(ZTError::eBadParameter, u"FFO Pinger notification sink already attached", ZT_HERE);
  pingerSinks_.push_back(sink);
  return ZTError::eNoError;
}

ZTResult CFFOGroup::detachPingerSink(const std::shared_ptr<IFFOPingerSink>& sink) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  const auto it = std::find(pingerSinks_.begin(), pingerSinks_.end(), sink);
  if (it == pingerSinks_.end())
    return ztErrorAt(ZTError::eNotFound, u"FFO Pinger notification sink not attached", ZT_HERE);
  pingerSinks_.erase(it);
  return ZTError::eNoError;
}

double CFFOGroup::pairSum(const ZTString& a, const ZTString& b) const {
  const FFOAddressRecord* record = findRecord(a);
  if (!record || a == b) return 0;
  const auto it = record->pairSums.find(std::u16string(b.c_str()));
  return it == record->pairSums.end() ? 0 : it->second;
}

std::vector<int32_t> CFFOGroup::rttEstimates(const std::vector<ZTString>& isps) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  std::vector<int32_t> estimates;
  for (const ZTString& isp : isps) {
    const FFOAddressRecord* record = findRecord(isp);
    // Each name gets an entry, known or not, so positions match the argument. Fractions are cut
    // off: a sum of 1.23 s over a weight of 20 gives 61 ms.
    estimates.push_back(record && sampleWeight_ > 0 ? static_cast<int32_t>(record->rttSum * 1000 / sampleWeight_) : 0);
  }
  return estimates;
}

void CFFOGroup::tick(int64_t now) {
  std::vector<std::shared_ptr<IFFOGroupListener>> live;  // outlives the guard
  Deferred later;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // With period 3, two calls return here and the third does the work. setPeriod leaves the count
    // alone, so a shorter period can take effect on the next tick.
    if (++tickCount_ < period_) return;
    tickCount_ = 0;
    // The previous round must be evaluated before the next is sent, because sendRound changes
    // roundSeq_ and roundSendTime_, against which the replies are judged.
    updateStatistics(now, live);
    sendRound(now, later);
  }
  runDeferred(later);
}

void CFFOGroup::updateStatistics(int64_t now, std::vector<std::shared_ptr<IFFOGroupListener>>& live) {
  live = liveMonitors();
  if (!rounding_) {
    if (hasRun_)
      for (const auto& monitor : live) monitor->onIdleTick(now);
    return;
  }
  if (addresses_.empty()) return;
  const double t = seconds(now);
  // The factor is 2^(-elapsed/30): about 0.977 after 1 s, 0.5 after 30 s. Elapsed time runs from
  // the last update, so a pause in the rounds ages the old sums as well.
  const double decay = std::pow(std::pow(2.0, -1.0 / kHalfLifeSeconds), t - lastStatsTime_);
  lastStatsTime_ = t;
  sampleWeight_ = decay * sampleWeight_ + 1;
  // The index is the effective sample count less one, rounded: a weight of 1 gives entry 0, 10.7
  // gives entry 10. At one round per second the weight levels off near 43.8, entry 43.
  criticalT_ = criticalValue(static_cast<int32_t>(std::clamp(sampleWeight_ - 0.5, 0.0, 60.0)));
  for (auto& [isp, record] : addresses_) {
    // A missing answer counts as one arriving a full period late.
    const double arrived = record.lastSeq == roundSeq_ ? record.lastReplyTime : t + period_;
    // An echo of an older round does not match roundSeq_ and counts as missing. With rounds 1 s
    // apart and period 1, a missing answer yields a sample of 2 s.
    record.sample = arrived - roundSendTime_;
  }
  // Walking b only up to m visits each pair once, for A, B, C the pairs B-A, C-A and C-B, so no
  // sum is decayed twice in a round. Samples of 0.08 and 0.03 s add 0.0025.
  for (auto m = addresses_.begin(); m != addresses_.end(); ++m) {
    m->second.rttSum = decay * m->second.rttSum + m->second.sample;
    for (auto b = addresses_.begin(); b != m; ++b) {
      const double difference = m->second.sample - b->second.sample;
      double& mine = m->second.pairSums[b->first];
      mine = decay * mine + difference * difference;
      b->second.pairSums[m->first] = mine;
    }
  }
  if (firstRoundTime_ + kWarmUpSeconds < t) {
    // Every monitor evaluates before the first one applies, so no evaluation sees the effect of an
    // apply from the same tick. Both passes run under the group lock.
    for (const auto& monitor : live) monitor->evaluate();
    for (const auto& monitor : live) monitor->apply();
  }
}

// Clearing rounding_ makes the next round sent begin a new warm-up; the decayed sums are kept.
void CFFOGroup::stopRounds(bool hasActive) {
  rounding_ = false;
  for (const auto& sink : pingerSinks_) sink->onRoundsStopped(hasActive);
}

void CFFOGroup::sendRound(int64_t now, Deferred& later) {
  bool anyPending = false;
  bool anySocket = false;
  for (const auto& [isp, record] : addresses_) {
    anyPending = anyPending || record.pending;
    anySocket = anySocket || record.socket != nullptr;
  }
  // One pending channel holds back the round for the whole group, as samples are compared pair by
  // pair. A channel with neither socket nor pending connect does not. An empty address map also
  // ends here, so n below is never zero.
  if (anyPending || !anySocket) {
    if (rounding_) stopRounds(active_ != nullptr);
    return;
  }
  const double t = seconds(now);
  if (!rounding_) {
    firstRoundTime_ = t;
    for (const auto& sink : pingerSinks_) sink->onRoundsStarted();
  }
  ++roundSeq_;
  rounding_ = true;
  hasRun_ = true;
  roundSendTime_ = t;

  std::vector<std::pair<const std::u16string, FFOAddressRecord>*> order;
  for (auto& entry : addresses_) order.push_back(&entry);
  const size_t n = order.size();
  // The starting channel shifts from round to round, so none keeps a fixed place in the sending
  // order: with 3 channels, round 7 visits positions 1, 2, 0.
  const size_t start = roundSeq_ % n;
  const uint8_t probe[kProbeBytes] = {'A', 'B', static_cast<uint8_t>(roundSeq_ & 0xFF),
                                      static_cast<uint8_t>(roundSeq_ >> 8)};
  for (size_t visit = 0; visit < n; ++visit) {
    FFOAddressRecord& record = order[(start + visit) % n]->second;
    if (!record.socket) continue;
    // Sequence numbers wrap: the distance is taken modulo 2^16, so a connection that went silent
    // just before the wrap is still given up after five rounds.
    const uint16_t unanswered = static_cast<uint16_t>(roundSeq_ - record.lastSeq);
    // Example across the wrap: last answer 65533 and round 2 give a distance of 5, so the
    // connection gets a timeout without a write.
    record.lastSendResult =
        unanswered >= kSilentRounds ? ZTResult(ZTError::eTimeout) : ffoWrite(*record.socket, probe, sizeof probe);
  }
  // Failures are handled after the whole round is sent, so closing and rescheduling do not delay
  // the remaining probes.
  for (auto* entry : order) {
    FFOAddressRecord& record = entry->second;
    if (!record.socket || !record.lastSendResult.isError()) continue;
    closeSocket(record);
    record.reconnectDelay = kLostReconnectSeconds;
    scheduleReconnect(ZTString(entry->first.c_str()), record, now + kLostReconnectSeconds * 1000000LL, later);
  }
  if (!anyConnectedOrPending()) {
    stopRounds(true);
    // restart has to wait for the lock's release; the captured shared pointer keeps the group
    // alive until then.
    later.push_back([self = shared_from_this()] { self->restart(); });
  }
}

void CFFOGroup::onReadable(int64_t now, const ZTString& isp, const ZTString& ip,
                           const std::shared_ptr<JSocket>& socket) {
  Deferred later;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    FFOAddressRecord* r = record(isp);
    if (!r) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"Address not found for an FFO receive socket");
      return;
    }
    // A socket the record has let go of (closed and replaced) says nothing about the channel.
    if (!(r->ip == ip) || r->socket != socket) return;
    uint8_t buffer[kReadBytes];
    std::copy(r->remainder, r->remainder + r->remainderCount, buffer);
    uint32_t got = 0;
    const ZTResult read = ffoRead(*socket, buffer + r->remainderCount, kReadBytes - r->remainderCount, got);
    if (read.getCode() == ZTError::eTimeout) return;
    if (!read.isError()) {
      if (got == 0) return;
      const uint32_t total = r->remainderCount + got;
      const uint32_t rest = total % kProbeBytes;
      // Example: 1 saved byte and 10 new ones make 11, so 3 are saved and the last whole record
      // starts at offset 4. The saved bytes go in front of the next read, which completes a split
      // record.
      std::copy(buffer + total - rest, buffer + total, r->remainder);
      r->remainderCount = rest;
      if (total < kProbeBytes) return;
      const uint8_t* last = buffer + (total / kProbeBytes - 1) * kProbeBytes;
      if (last[0] == 'A' && last[1] == 'B') {
        r->lastSeq = static_cast<uint16_t>(last[2] | (last[3] << 8));
        r->lastReplyTime = seconds(now);
        return;
      }
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s", u"FFO data corruption");
    } else if (read.getCode() == ZTError::eEnd) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"FFO connection closed gracefully by the server");
    } else {
      ztLogResultAt(ZTLogLevel::eDebug, read, ZT_HERE);
    }
    dropConnection(isp, *r, now, later);
  }
  runDeferred(later);
}

// Expects the group lock to be held. Rounds are not stopped here: sendRound does that when it
// finds a pending channel or no socket.
void CFFOGroup::dropConnection(const ZTString& isp, FFOAddressRecord& record, int64_t now, Deferred& later) {
  closeSocket(record);
  record.reconnectDelay = kLostReconnectSeconds;
  scheduleReconnect(isp, record, now + kLostReconnectSeconds * 1000000LL, later);
  if (!anyConnectedOrPending()) later.push_back([self = shared_from_this()] { self->restart(); });
}

}  // namespace comm::dodiv
