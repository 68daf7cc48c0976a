// The state managers of sessions and commands, servers and participants: thin networked core
// managers over their state helpers. Each follows its state channels of every server source
// (921 and 920, 922, 923) and turns any result of 2000 or below into 2000.
//
// Owned by the session core; agent thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/mcapi/MCSDefinition.h"
#include "session/dstate/StateHelpers.h"
#include "session/mcast/NetworkedCoreMgr.h"

namespace comm::session::mcast {

// The view selector of the state managers' queries; every selector reads the aggregate.
namespace StateView {
inline constexpr int32_t eAggregate = 0;
}  // namespace StateView

class ISessionStateMgr {
 public:
  virtual ~ISessionStateMgr() = default;
  virtual std::shared_ptr<dstate::ComposedView<SessionElement>> getView() const = 0;
  virtual std::shared_ptr<dstate::ComposedView<CommandElement>> getCommandView(int32_t view) const = 0;
  // 2008 when absent.
  virtual ZTResult getSession(int64_t sessionId, std::shared_ptr<SessionElement>& out, int32_t view) const = 0;
  virtual ZTResult getCommand(int64_t sessionId, const ZTString& name, std::shared_ptr<CommandElement>& out,
                              int32_t view) const = 0;
  // The session's own command.
  virtual ZTResult getCommand(const ZTString& name, std::shared_ptr<CommandElement>& out, int32_t view) const = 0;
};

class IMCSStateMgr {
 public:
  virtual ~IMCSStateMgr() = default;
  // Every server whose record has state 2, with the definition endpoints connect to.
  virtual ZTResult collectServers(std::map<int32_t, MCSDefinition>& servers, int32_t view) const = 0;
  virtual std::shared_ptr<dstate::ComposedView<MCSElement>> getView(int32_t view) const = 0;
  // 2008 when absent.
  virtual ZTResult getServer(int32_t participantId, std::shared_ptr<MCSElement>& out, int32_t view) const = 0;
};

class IParticipantStateMgr {
 public:
  virtual ~IParticipantStateMgr() = default;
  virtual std::shared_ptr<dstate::ComposedView<ParticipantElement>> getView(int32_t view) const = 0;
  // 2008 when absent.
  virtual ZTResult getParticipant(int32_t participantId, std::shared_ptr<ParticipantElement>& out,
                                  int32_t view) const = 0;
  // Each change is published on the local participant channel. 2006 for another participant.
  virtual ZTResult registerLocal(int32_t participantId, int32_t value, uint32_t mark) = 0;
  virtual ZTResult setDismissed(int32_t participantId) = 0;
  virtual ZTResult setAuthority(int32_t participantId, int32_t authority) = 0;
  virtual ZTResult setRole(int32_t participantId, int32_t role) = 0;
  virtual ZTResult addFlags(int32_t participantId, uint32_t bits) = 0;
};

// What the MCS state manager needs of the session core: dropping a server that went away as a
// source of every networked manager.
class ISourceRegistry {
 public:
  virtual ~ISourceRegistry() = default;
  virtual ZTResult unregisterSource(int32_t participantId) = 0;
};

namespace dstate {

// The parts every state manager shares: the source operations for server sources.
class StateMgrBase : public INetworkedCoreMgr {
 public:
  ZTResult includeSource(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult excludeSource(int32_t) override { return ZTError::eNoError; }

 protected:
  explicit StateMgrBase(IStateSessionCore* core) : core_(core) {}
  // Appends (participant, number) for each number when the participant is a server.
  static void appendServerChannels(int32_t participantId, int32_t entityType, std::initializer_list<int32_t> numbers,
                                   ChannelIdList& out);

  IStateSessionCore* core_;
};

class SessionStateMgr : public ISessionStateMgr, public StateMgrBase {
 public:
  explicit SessionStateMgr(IStateSessionCore* core, std::shared_ptr<DStateStats> stats = nullptr);
  ~SessionStateMgr() override;

  ZTResult init() override;
  ZTResult runQuantum() override;
  ZTResult activate() override;
  ZTResult getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) override;
  ZTResult registerSource(int32_t participantId, int32_t entityType) override;
  ZTResult unregisterSource(int32_t participantId) override;

  std::shared_ptr<ComposedView<SessionElement>> getView() const override;
  std::shared_ptr<ComposedView<CommandElement>> getCommandView(int32_t view) const override;
  ZTResult getSession(int64_t sessionId, std::shared_ptr<SessionElement>& out, int32_t view) const override;
  ZTResult getCommand(int64_t sessionId, const ZTString& name, std::shared_ptr<CommandElement>& out,
                      int32_t view) const override;
  ZTResult getCommand(const ZTString& name, std::shared_ptr<CommandElement>& out, int32_t view) const override;

  SessionStateHelper* sessionHelper() { return sessions_.get(); }
  CommandStateHelper* commandHelper() { return commands_.get(); }

 private:
  std::unique_ptr<SessionStateHelper> sessions_;
  std::unique_ptr<CommandStateHelper> commands_;
};

class MCSStateMgr : public IMCSStateMgr, public StateMgrBase, public IMCEventListener {
 public:
  // `sources` may be null: dead servers are then not unregistered.
  MCSStateMgr(IStateSessionCore* core, ISourceRegistry* sources, std::shared_ptr<DStateStats> stats = nullptr);
  ~MCSStateMgr() override;

  // Also listens for server record changes.
  ZTResult init() override;
  ZTResult runQuantum() override;
  ZTResult activate() override;
  ZTResult getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) override;
  ZTResult registerSource(int32_t participantId, int32_t entityType) override;
  ZTResult unregisterSource(int32_t participantId) override;

  ZTResult collectServers(std::map<int32_t, MCSDefinition>& servers, int32_t view) const override;
  std::shared_ptr<ComposedView<MCSElement>> getView(int32_t view) const override;
  ZTResult getServer(int32_t participantId, std::shared_ptr<MCSElement>& out, int32_t view) const override;
  // A server whose record's state is above 3 stops being a source.
  void handleEvents(const EventList& events) override;

  MCSStateHelper* helper() { return helper_.get(); }

 private:
  ISourceRegistry* sources_;
  std::unique_ptr<MCSStateHelper> helper_;
  bool listening_ = false;
  logging::SimpleTag tag_;
};

class ParticipantStateMgr : public IParticipantStateMgr, public StateMgrBase {
 public:
  explicit ParticipantStateMgr(IStateSessionCore* core, std::shared_ptr<DStateStats> stats = nullptr);
  ~ParticipantStateMgr() override;

  ZTResult init() override;
  ZTResult runQuantum() override;
  ZTResult activate() override;
  ZTResult getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) override;
  ZTResult registerSource(int32_t participantId, int32_t entityType) override;
  ZTResult unregisterSource(int32_t participantId) override;

  std::shared_ptr<ComposedView<ParticipantElement>> getView(int32_t view) const override;
  ZTResult getParticipant(int32_t participantId, std::shared_ptr<ParticipantElement>& out, int32_t view) const override;
  ZTResult registerLocal(int32_t participantId, int32_t value, uint32_t mark) override;
  ZTResult setDismissed(int32_t participantId) override;
  ZTResult setAuthority(int32_t participantId, int32_t authority) override;
  ZTResult setRole(int32_t participantId, int32_t role) override;
  ZTResult addFlags(int32_t participantId, uint32_t bits) override;

  ParticipantStateHelper* helper() { return helper_.get(); }

 private:
  // Publishes the local view after a successful change.
  ZTResult published(const ZTResult& changed);

  std::unique_ptr<ParticipantStateHelper> helper_;
};

}  // namespace dstate
}  // namespace comm::session::mcast
