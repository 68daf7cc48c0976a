// The bandwidth shaping factory and the registration it makes: a shaped connection registers each
// of its directions with the bandwidth manager (queue id 5) through the agent's queue dispatcher,
// asks for bandwidth, and receives grants and unclaimed bandwidth back as messages of type 7.
// A registration lives on the agent's scheduling thread; nothing here is locked.
//
// Bandwidth message: subtype, registration id, sender queue id, then the subtype's payload:
//   0 register (cookie, record)   1 id assigned (cookie)   2 release   3 grant (value)
//   4 unclaimed (direction, value)   5 request (record with the registration id)
#pragma once

#include <cstdint>
#include <memory>

#include "comm/io/bandwidth/BandwidthRecord.h"
#include "comm/queue/IQueueMessage.h"
#include "runtime/core/ZTResult.h"

namespace comm::queue {
class QueueDispatcher;
class MessageQueueRecord;
}  // namespace comm::queue

namespace comm::io::bandwidth {

inline constexpr int32_t kBandwidthMessageType = 7;
inline constexpr int32_t kBandwidthManagerQueue = 5;

namespace BandwidthSubtype {
inline constexpr int32_t eRegister = 0;
inline constexpr int32_t eAssigned = 1;
inline constexpr int32_t eRelease = 2;
inline constexpr int32_t eGrant = 3;
inline constexpr int32_t eUnclaimed = 4;
inline constexpr int32_t eRequest = 5;
}  // namespace BandwidthSubtype

// Cookies name the id slot a subtype-1 reply fills.
inline constexpr uint64_t kUpstreamCookie = 1;
inline constexpr uint64_t kDownstreamCookie = 2;

struct BandwidthMessage : queue::IQueueMessage {
  int32_t type() const override { return kBandwidthMessageType; }
  int32_t subtype = 0;
  int32_t registrationId = 0;
  int32_t senderQueueId = 0;
  uint64_t cookie = 0;
  BandwidthRecord record;
  int32_t direction = 0;
  uint32_t value = 0;
};

// What the manager reaches of a shaped layer.
class IBandwidthCallback {
 public:
  virtual ~IBandwidthCallback() = default;
  virtual const ShapingConfig& shapingConfig() const = 0;
  virtual void setOwnGrant(uint32_t kbps) = 0;
  virtual void setPeerGrant(uint32_t kbps) = 0;
  virtual void setOwnUnclaimed(uint32_t kbps) = 0;
  virtual void setPeerUnclaimed(uint32_t kbps) = 0;
};

class BandwidthRegistration : public queue::IMessageHandler {
 public:
  BandwidthRegistration(IBandwidthCallback* callback, queue::QueueDispatcher& dispatcher);
  // Releases the ids, then stops handling messages.
  ~BandwidthRegistration() override;
  // Handles type 7 and registers every direction of the shaping configuration; 2004 without memory.
  ZTResult open();
  // Sends a release for each assigned id; the first failure.
  ZTResult release();
  // Before an id is assigned the own (peer) grant becomes the record's demand at once.
  ZTResult requestUpstream(const BandwidthRecord& record);
  ZTResult requestDownstream(const BandwidthRecord& record);
  void handle(int32_t queueId, const std::shared_ptr<queue::IQueueMessage>& message) override;

  int32_t upstreamId() const { return upstreamId_; }
  int32_t downstreamId() const { return downstreamId_; }

 private:
  ZTResult send(int32_t subtype, int32_t id, int32_t sender, uint64_t cookie, const BandwidthRecord* record);
  ZTResult request(int32_t id, const BandwidthRecord& record, bool upstream);

  IBandwidthCallback* callback_;
  queue::QueueDispatcher& dispatcher_;
  int32_t ownQueueId_;
  queue::MessageQueueRecord& managerOutbox_;
  int32_t upstreamId_ = 0;
  int32_t downstreamId_ = 0;
  bool open_ = false;
};

class IShapingStackFactory {
 public:
  virtual ~IShapingStackFactory() = default;
  virtual ZTResult create(IBandwidthCallback* callback, std::shared_ptr<BandwidthRegistration>& out) = 0;
};

class ShapingFactory : public IShapingStackFactory {
 public:
  // Through the calling thread's session agent's dispatcher: 2002 without one, 2004 without memory.
  ZTResult create(IBandwidthCallback* callback, std::shared_ptr<BandwidthRegistration>& out) override;
  static ZTResult create(IBandwidthCallback* callback, queue::QueueDispatcher& dispatcher,
                         std::shared_ptr<BandwidthRegistration>& out);
};

}  // namespace comm::io::bandwidth
