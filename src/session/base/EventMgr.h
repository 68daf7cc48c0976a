// EventMgr: the events the components of one endpoint session post during a quantum, delivered
// once per quantum, grouped by type, to the listeners registered for the type. Types are single
// bits; a listener's mask selects them. Events posted while a batch is handed out wait in their
// type's queue: a later type goes out in the same dispatch, the same or an earlier one in the
// next quantum's. Used only in the session's quanta or under its service guard; locks nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "session/base/SortedVectorSet.h"

namespace comm::session::mcast {

namespace EventType {
inline constexpr int32_t eNeighbor = 2;
inline constexpr int32_t eCommand = 4;
inline constexpr int32_t eSession = 8;
inline constexpr int32_t eMCS = 16;
inline constexpr int32_t eParticipant = 32;
inline constexpr int32_t eChannelNotify = 64;
inline constexpr int32_t eChannelBlock = 128;
inline constexpr int32_t eGroup = 256;
inline constexpr int32_t eAcl = 512;
}  // namespace EventType

// Held by shared pointer and never changed after posting.
class Event {
 public:
  // The sequence comes from one process-wide counter; the first event gets 1.
  explicit Event(int32_t type);
  virtual ~Event() = default;
  int64_t sequence() const { return sequence_; }
  int32_t type() const { return type_; }

 private:
  int64_t sequence_;
  int32_t type_;
};

class NeighborEvent : public Event {
 public:
  static constexpr int32_t kAdded = 1;
  NeighborEvent(int32_t participant, int32_t change, IdSet peers)
      : Event(EventType::eNeighbor), participant_(participant), change_(change), peers_(std::move(peers)) {}
  int32_t participant() const { return participant_; }
  int32_t change() const { return change_; }
  const IdSet& peers() const { return peers_; }

 private:
  int32_t participant_;
  int32_t change_;
  IdSet peers_;
};

using EventList = std::vector<std::shared_ptr<const Event>>;

class IMCEventListener {
 public:
  virtual ~IMCEventListener() = default;
  // Every event of one type; listeners skip types they do not handle.
  virtual void handleEvents(const EventList& events) = 0;
};

class IEventMgr {
 public:
  virtual ~IEventMgr() = default;
  // 2002 for an empty pointer, 2026 for type 0.
  virtual ZTResult postEvent(const std::shared_ptr<const Event>& event) = 0;
  // All are tried; the first failure is answered.
  virtual ZTResult postEvents(const EventList& events) = 0;
  // A second call for a listener replaces its mask.
  virtual void addListener(IMCEventListener* listener, int32_t mask) = 0;
  virtual void removeListener(IMCEventListener* listener) = 0;
};

class ICoreMgr {
 public:
  virtual ~ICoreMgr() = default;
  virtual ZTResult init() = 0;
  virtual ZTResult runQuantum() = 0;
};

class EventMgr : public IEventMgr, public ICoreMgr {
 public:
  ZTResult init() override { return ZTError::eNoError; }
  // The dispatch; answers 2000.
  ZTResult runQuantum() override;
  ZTResult postEvent(const std::shared_ptr<const Event>& event) override;
  ZTResult postEvents(const EventList& events) override;
  void addListener(IMCEventListener* listener, int32_t mask) override;
  void removeListener(IMCEventListener* listener) override;

 private:
  // A listener removed by an earlier one during a dispatch gets nothing more.
  bool isRegistered(IMCEventListener* listener) const;

  std::map<int32_t, EventList> queues_;
  // Registration order, so delivery is the same from run to run.
  std::vector<std::pair<IMCEventListener*, int32_t>> listeners_;
};

}  // namespace comm::session::mcast
