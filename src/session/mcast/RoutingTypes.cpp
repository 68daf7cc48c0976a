/*
 * Implements the rules that a channel's flag bytes set for access lists and authors, and turns the
 * engine's statistics records into key and value pairs. The describe methods only read their
 * record and append to the caller's list in a fixed order, nearly all through one helper.
 */
#include "session/mcast/RoutingTypes.h"

namespace comm::routing::mcast {

namespace {
// The value is cast to unsigned, so a negative count would show as a huge number: -1 becomes
// 18446744073709551615.
void addRoutingCount(stats::DescribePairs& pairs, const char16_t* key, int64_t value) {
  stats::addPair(pairs, ZTString(), key, static_cast<uint64_t>(value));
}
}  // namespace

// Takes the lists as given, without checking them against the flags; pairingHolds answers that
// separately.
ChannelParams ChannelParams::fromFlags(const mcapi::DeliveryFlags& flags, std::shared_ptr<IAcl> first,
                                       std::shared_ptr<IAcl> second) {
  ChannelParams params;
  params.d0 = flags.d0;
  params.d1 = flags.d1;
  params.d2 = flags.d2;
  params.d3 = flags.d3;
  params.first = std::move(first);
  params.second = std::move(second);
  return params;
}

int32_t ChannelParams::flagWord() const {
  // Each byte is widened to unsigned before its shift, since a D0 of 128 or more shifted by 24
  // would not fit a signed int. The defaults 0, 1, 1, 0 give 0x00010100, or 65792.
  return static_cast<int32_t>((uint32_t{d0} << 24) | (uint32_t{d1} << 16) | (uint32_t{d2} << 8) | d3);
}

// With D1 set and D0 clear a second list fails the check; with D0 set and D1 clear a first list
// does. With both set either list may be present.
bool ChannelParams::pairingHolds() const {
  if (first && !usesFirst()) return false;
  if (second && !usesSecond()) return false;
  return true;
}

// For channel author 7, D1 alone admits only 7. With D1 clear 8 passes and 7 fails, and D0 makes
// no difference there.
bool ChannelParams::validAuthor(int32_t channelAuthor, int32_t author) const {
  if (d1 && d0) return true;
  if (d1) return author == channelAuthor;
  return author != channelAuthor;
}

void MCastEngineStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  addRoutingCount(pairs, u"currentChannels", currentChannels);
  addRoutingCount(pairs, u"totalChannels", totalChannels);
  addRoutingCount(pairs, u"currentPeers", currentPeers);
  addRoutingCount(pairs, u"totalPeers", totalPeers);
  // The only entry that depends on the options, as it is a distribution and not a single number.
  stats::describeMoments(pairs, options, u"deadlockTime::", deadlockTime);
}

void ChannelStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions&) const {
  addRoutingCount(pairs, u"currentPeers", currentPeers);
  addRoutingCount(pairs, u"totalPeers", totalPeers);
  addRoutingCount(pairs, u"totalStreams", totalStreams);
}

void PeerStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions&) const {
  addRoutingCount(pairs, u"currentChannels", currentChannels);
  addRoutingCount(pairs, u"totalChannels", totalChannels);
  addRoutingCount(pairs, u"pushedEpochs", pushedEpochs);
  addRoutingCount(pairs, u"pushedDeltas", pushedDeltas);
  addRoutingCount(pairs, u"pushedPackets", pushedPackets);
  addRoutingCount(pairs, u"pushedBytes", pushedBytes);
  addRoutingCount(pairs, u"pulledEpochs", pulledEpochs);
  addRoutingCount(pairs, u"pulledDeltas", pulledDeltas);
  addRoutingCount(pairs, u"pulledPackets", pulledPackets);
  addRoutingCount(pairs, u"pulledBytes", pulledBytes);
  addRoutingCount(pairs, u"lastActivity", lastActivity);
}

// Source counts a packet as pushed when it stores it and as deleted when a new epoch drops it, so
// the difference is the number still stored. dupPackets also includes packets that the current
// epoch did not reference.
void MCastSourceStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions&) const {
  addRoutingCount(pairs, u"pushedEpochs", pushedEpochs);
  addRoutingCount(pairs, u"pushedPackets", pushedPackets);
  addRoutingCount(pairs, u"dupEpochs", dupEpochs);
  addRoutingCount(pairs, u"dupPackets", dupPackets);
  addRoutingCount(pairs, u"deletedPackets", deletedPackets);
  addRoutingCount(pairs, u"deadlocks", deadlocks);
  addRoutingCount(pairs, u"lastActivity", lastActivity);
}

// A prepared delta counts in both pulledEpochs and pulledDeltas. lastCommitted and lastFulfilled
// are clock readings in milliseconds, not counts; a lastCommitted above lastFulfilled is what
// deadlockCheck takes as still waiting.
void MCastCarryStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions&) const {
  addRoutingCount(pairs, u"pushedEpochs", pushedEpochs);
  addRoutingCount(pairs, u"pushedDeltas", pushedDeltas);
  addRoutingCount(pairs, u"pushedSkipped", pushedSkipped);
  addRoutingCount(pairs, u"pushedPackets", pushedPackets);
  addRoutingCount(pairs, u"pulledEpochs", pulledEpochs);
  addRoutingCount(pairs, u"pulledDeltas", pulledDeltas);
  addRoutingCount(pairs, u"pulledSkipped", pulledSkipped);
  addRoutingCount(pairs, u"pulledPackets", pulledPackets);
  addRoutingCount(pairs, u"lastCommitted", lastCommitted);
  addRoutingCount(pairs, u"lastFulfilled", lastFulfilled);
  addRoutingCount(pairs, u"deadlocks", deadlocks);
}

}  // namespace comm::routing::mcast
