// The spec cache (service 404): the current best spec of each protocol, in memory and as the
// protocol's last-good registry record, and the acquisitions waiting for one. Receivers of an
// immediate answer run outside the cache's lock; the listener and the wake-ups inside it. A woken
// acquisition delivers on the thread of the scheduler context it was queued on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "net/core/DOdivService.h"
#include "net/spec/JSpecProvider.h"

namespace comm::dodiv {

class DOdivConfig;

class JConnSpecCacheListener {
 public:
  virtual ~JConnSpecCacheListener() = default;
  virtual void onSpecStored(const ConnSpecPtr& spec) = 0;
};

class JConnSpecCache : public DOdivService {
 public:
  int32_t getId() const override { return ServiceId::eSpecCache; }

  // Keeps the configuration whose registry storage it writes through and migrates old last-good
  // records.
  void bind(const std::shared_ptr<DOdivConfig>& config);
  // Writes the last-good record, keeps a copy and wakes the acquisitions of the spec's protocol.
  void store(const ConnSpec& spec);
  void acquire(JSchedulerDriver& context, const JProtocolDescriptorPtr& protocol, const JSpecReceiverPtr& receiver);
  // Takes off every waiting acquisition of that protocol and receiver.
  void cancel(const JProtocolDescriptorPtr& protocol, const JSpecReceiverPtr& receiver);
  bool getSpec(int32_t protocol, int32_t& method, uint32_t& proxyAddress, uint16_t& proxyPort) const;
  void setListener(JConnSpecCacheListener* listener);
  size_t waitingCount() const;

 private:
  struct Waiting {
    JSchedulerDriver* context;
    std::shared_ptr<JEventTask> task;
    int32_t protocol;
    JSpecReceiverPtr receiver;
  };

  mutable std::mutex mutex_;
  std::shared_ptr<DOdivConfig> config_;
  JConnSpecCacheListener* listener_ = nullptr;
  std::map<int32_t, ConnSpecPtr> specs_;
  std::vector<Waiting> waiting_;
};

}  // namespace comm::dodiv
