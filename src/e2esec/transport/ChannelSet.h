// ChannelSet: the session channels that carry the security messages of end-to-end
// authentication. As creator (the authenticator's side) it owns multicast roots, on which it
// answers participants, and fan-in roots, on which it hears them; as joiner (an authenticatee)
// it holds a leaf of each of the creator's channels. Every public operation runs under its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "e2esec/E2ESecSupport.h"
#include "session/mcapi/IMChannel.h"
#include "session/mcapi/MReceiveEvent.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esec {

class MSA;
class SecurityMessage;

class ChannelSet {
 public:
  // Channel states; 0 and 4 are not active.
  static constexpr int32_t kRootCreated = 1;
  static constexpr int32_t kLeafCreated = 2;
  static constexpr int32_t kLeafSubscribed = 3;

  // What one conversation has published on one multicast channel.
  struct PacketRecord {
    comm::session::IdSet packets;
    int64_t changed = 0;
  };

  explicit ChannelSet(E2EClock clock = E2EClock::system());
  ~ChannelSet();
  ChannelSet(const ChannelSet&) = delete;
  ChannelSet& operator=(const ChannelSet&) = delete;

  ZTResult init(const std::shared_ptr<MSA>& msa);
  ZTResult createChannels(const CSecPolicySpec& policy);
  ZTResult joinChannels(const CSecPolicySpec& policy, int32_t authorPartId);
  ZTResult destroyChannels();
  // One zero-time-out receive per channel at most, round-robin; no event is success with
  // `event` empty. `restart` 1 starts again at the first channel.
  ZTResult getNextEvent(std::shared_ptr<comm::mcapi::MReceiveEvent>& event,
                        std::shared_ptr<comm::mcapi::IMChannelReceivable>& receivable, int32_t restart);

  ZTResult getConnectChannel(int32_t& channel);
  ZTResult getOrganizerChannel(int32_t& channel);
  ZTResult getParticipantChannel(int32_t& channel);

  ZTResult _sendToOrganizer(const SecurityMessage& message, int32_t channel);
  // Replaces the conversation's packets on the channel by the new one. A channel the set does
  // not know is eNotFound (for the broadcast too).
  ZTResult _sendToParticipant(const SecurityMessage& message, int32_t channel, PacketRecord& record);
  ZTResult _broadcastToParticipants(int32_t channel, const SecurityMessage& message);
  ZTResult removeExpiredPackets();

  bool isReady() const;
  // Packets of the broadcast queue, oldest first.
  size_t queuedBroadcasts() const;

 private:
  struct Table {
    std::vector<int32_t> numbers;
    std::map<int32_t, int32_t> states;
  };
  struct Broadcast {
    uint64_t sentUs;
    int32_t packetId;
    int32_t channel;
  };

  ZTResult extractPolicyParameters(const CSecPolicySpec& policy, std::vector<int32_t>& mcast,
                                   std::vector<int32_t>& fanIn);
  ZTResult verifyNoActiveChannels() const;
  ZTResult createMCastChannel(int32_t channel);
  ZTResult createFanInChannel(int32_t channel);
  ZTResult joinMCastChannel(int32_t channel, int32_t author);
  ZTResult joinFanInChannel(int32_t channel, int32_t author);
  ZTResult sanityCheckChannelState() const;
  ZTResult defaultChannel(bool present, int32_t fromPolicy, const std::vector<int32_t>& list, int32_t& channel) const;
  ZTResult removePackets(bool all);
  ZTResult lookupReceivable(int32_t channel, std::shared_ptr<comm::mcapi::IMChannelReceivable>& out) const;
  void destroyAllLocked();

  mutable std::recursive_mutex lock_;
  E2EClock clock_;
  std::shared_ptr<MSA> msa_;
  Table mcast_;
  Table fanIn_;
  std::map<int32_t, std::shared_ptr<comm::mcapi::IMCastChannelRoot>> mcastRoots_;
  std::map<int32_t, std::shared_ptr<comm::mcapi::IMCastChannelLeaf>> mcastLeaves_;
  std::map<int32_t, std::shared_ptr<comm::mcapi::IMFanInChannelRoot>> fanInRoots_;
  std::map<int32_t, std::shared_ptr<comm::mcapi::IMFanInChannelLeaf>> fanInLeaves_;
  // The receive side: fan-in roots for a creator, multicast leaves for a joiner.
  std::vector<int32_t> pollList_;
  size_t pollPosition_ = 0;
  bool pollFanInRoots_ = false;
  CSecPolicySpec policy_;
  std::deque<Broadcast> broadcasts_;
  int32_t broadcastPacketPersistenceMs_ = 0;
  bool ready_ = false;
};

}  // namespace e2esec
