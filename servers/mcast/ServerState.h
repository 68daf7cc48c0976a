// ServerState: what the stand-in publishes as the session's server. It runs a routing engine with
// one user peer (the server's participant id) and publishes, each on its own state channel: the
// scripted commands (920), the session record (921), its own server record (922), the participant
// records (923: its record of every admitted participant merged with what each endpoint publishes
// of participants on its 943), the versioned groups (924, merged from each endpoint's 944), the
// channel records it routed (925), and a strobe with its clock about every second (996). It takes
// in the endpoints' heartbeats (995).
//
// Participant records merge field by field in one direction only, so an endpoint can raise the
// role, authority or dismissal of a participant and nobody can lower them.
//
// One thread; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "StateTable.h"
#include "session/dstate/CommandElement.h"
#include "session/dstate/StateElements.h"
#include "session/dstate/VersionedGroupElement.h"
#include "session/mcast/UserPeerChannelService.h"

namespace standin {

namespace mcast = comm::session::mcast;
namespace routing = comm::routing::mcast;

struct StateOptions {
  int32_t serverId = 1;
  int64_t sessionId = 1;
  uint16_t port = 0;  // where endpoints reach the server, for its own record
  int64_t strobeIntervalMs = 1000;
};

class ServerState : public dstate::IStateSessionCore {
 public:
  static constexpr uint16_t kPacketVersion = 15;

  // Null clock: the comm clock.
  explicit ServerState(StateOptions options, comm::AdjustedTime* clock = nullptr);
  ~ServerState() override;
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;

  // The engine, the user peer and every published channel with its first records.
  ZTResult init();
  // Views, engine, heartbeats drained, and the strobe when it is due.
  ZTResult runQuantum();

  // A participant the server admitted: its record (role as it asked, phase joined, not flagged)
  // and its state channels followed.
  ZTResult admit(int32_t participant, int32_t role);
  // Whether the participant published its clean leave (its own record registered again: phase 2).
  bool asksToLeave(int32_t participant) const;
  // A participant that left: phase 3, `active` 0; its channels no longer followed.
  ZTResult release(int32_t participant);
  // Settings of the control file: the participant record's field raised (2005 when it would fall).
  ZTResult setRole(int32_t participant, int32_t role);
  ZTResult setAuthority(int32_t participant, int32_t authority);
  ZTResult setDismissed(int32_t participant);
  // Makes one of the versioned groups (5, 6) hold just the participant, as a newer version than
  // any set so far: as the service's servers name the session's initiator.
  ZTResult setVersionedGroup(int32_t group, int32_t participant);
  // A scripted command: a simple command of that name and value, one version above the last.
  ZTResult runCommand(const std::string& name, int64_t value);
  // A channel the server routes: its record goes out on 925 (the first record of an id stands).
  ZTResult addChannelRecord(const mcast::ChannelElement& channel);
  const mcast::ChannelElement* channelRecord(const routing::ChannelUUId& id) const;
  // Whether the participant is in one of the groups (as the merged records and versioned groups
  // say) and in neither group 4 (dismissed) nor 11 (left). An empty list admits nobody.
  bool admits(const comm::session::IdSet* groups, int32_t participant) const;
  // The session record's phase rises (5: the session ended).
  ZTResult setSessionPhase(int32_t phase);

  routing::MCastEngine& engine() { return engine_; }
  routing::UserPeer& userPeer() { return *pool_.primaryUserPeer(); }
  mcast::EpochPublisher& publisher() { return *publisher_; }
  int64_t nowMs() const;
  // The server's clock as strobes and join answers carry it: wall time in ms since 1970.
  int64_t serverTimeMs() const;
  // What the server publishes, for its tests.
  std::shared_ptr<dstate::ComposedView<mcast::ParticipantElement>> participants() const {
    return participants_->published();
  }
  std::shared_ptr<dstate::ComposedView<mcast::CommandElement>> commands() const { return commands_->published(); }
  std::shared_ptr<dstate::ComposedView<mcast::VersionedGroupElement>> groups() const { return groups_->published(); }
  int64_t strobes() const { return strobes_; }
  int64_t heartbeats() const { return heartbeats_; }

  // IStateSessionCore
  int64_t sessionId() const override { return options_.sessionId; }
  int32_t participantId() const override { return options_.serverId; }
  int32_t entityType() const override { return mcast::EntityType::eMcs; }
  uint16_t getVersion() const override { return kPacketVersion; }
  std::shared_ptr<dstate::IStateChannelService> channelService() override { return service_; }
  mcast::IEventMgr* eventMgr() override { return nullptr; }
  comm::notify::AbstractNet<int64_t>::Target createNotifyTarget() override { return wake_.createTarget(); }
  // An endpoint's state channel: the routing channel made and the server's user peer on it.
  ZTResult subscribeChannel(const mcast::ChannelElement& channel) override;
  // One of the server's own channels, rooted at its user peer.
  ZTResult activateChannel(const mcast::ChannelElement& channel) override;
  ZTResult unblockChannel(const routing::ChannelUUId& channel) override;

 private:
  template <class Change>
  ZTResult changeParticipant(int32_t participant, Change change);
  ZTResult publishOwnRecords();
  bool inGroup(int32_t group, const mcast::ParticipantElement& record) const;
  ZTResult sendStrobe();
  void drainHeartbeats();

  StateOptions options_;
  comm::AdjustedTime* clock_;
  routing::MCastEngine engine_;
  mcast::UserPool pool_;
  std::unique_ptr<mcast::EpochPublisher> publisher_;
  std::shared_ptr<mcast::UserPeerChannelService> service_;
  comm::notify::AbstractNet<int64_t> wake_;
  std::unique_ptr<StateTable<mcast::CommandElement>> commands_;
  std::unique_ptr<StateTable<mcast::SessionElement>> session_;
  std::unique_ptr<StateTable<mcast::MCSElement>> servers_;
  std::unique_ptr<StateTable<mcast::ParticipantElement>> participants_;
  std::unique_ptr<StateTable<mcast::VersionedGroupElement>> groups_;
  std::unique_ptr<StateTable<mcast::ChannelElement>> channels_;
  std::map<std::string, uint32_t> commandVersions_;
  int64_t lastStrobeMs_ = 0;
  int64_t strobes_ = 0;
  int64_t heartbeats_ = 0;
};

}  // namespace standin
