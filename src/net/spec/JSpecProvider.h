// The common interface of spec providers: a socket provider that must connect asks one for a
// ConnSpec on a scheduler context and is answered through its receiver.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "net/core/DOdivService.h"
#include "net/sched/JSchedulerDriver.h"
#include "net/spec/ConnSpec.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

namespace comm::dodiv {

class DOdivConfig;
class JConnSpecCache;

struct JAttemptInfo;
class JProbe;
using JPortList = std::vector<int32_t>;

// Whom a probe tests a route against: the server address and its block, and the label its log
// lines carry.
struct JProbeRequest {
  uint32_t address = 0;
  std::shared_ptr<ZTMemBlock> serverId;
  ZTString label;
};

// What a protocol is called and numbered, how it ranks a candidate spec and which probe tests a
// port or a spec. This base ranks nothing and makes no probes.
struct JProtocolDescriptor {
  virtual ~JProtocolDescriptor() = default;
  // Lower ranks are preferred; -1 for no rank.
  virtual int32_t rank(const ConnSpec*, const JAttemptInfo*) const { return -1; }
  // The probe of the port at `index` of the list; null when there is none.
  virtual std::shared_ptr<JProbe> createProbe(const JPortList&, size_t) const { return nullptr; }
  // The probe that tests a stored spec; null when the spec is not tested this way.
  virtual std::shared_ptr<JProbe> createProbeForSpec(const ConnSpecPtr&, const JProbeRequest&,
                                                     const JPortList&) const {
    return nullptr;
  }

  int32_t number = 1;
  ZTString name = u"Jedi";
};

using JProtocolDescriptorPtr = std::shared_ptr<const JProtocolDescriptor>;
// Protocol 1, the one protocol this system defines.
JProtocolDescriptorPtr jediProtocol();

class JSpecReceiver {
 public:
  virtual ~JSpecReceiver() = default;
  virtual void deliver(const ConnSpecPtr& spec) = 0;
  virtual void fail(const ZTResult& result) = 0;
};

using JSpecReceiverPtr = std::shared_ptr<JSpecReceiver>;
using JServerAddresses = std::vector<uint32_t>;
using JServerAddressesPtr = std::shared_ptr<const JServerAddresses>;

class JSpecProviderBase {
 public:
  explicit JSpecProviderBase(JProtocolDescriptorPtr protocol) : protocol_(std::move(protocol)) {}
  virtual ~JSpecProviderBase() = default;
  JSpecProviderBase(const JSpecProviderBase&) = delete;
  JSpecProviderBase& operator=(const JSpecProviderBase&) = delete;

  virtual void setConfig(const std::shared_ptr<DOdivConfig>& config) { config_ = config; }
  virtual void setCache(const std::shared_ptr<JConnSpecCache>& cache) { cache_ = cache; }
  virtual void setAuth(const std::shared_ptr<JAuthProviderService>& auth) { auth_ = auth; }
  virtual void setTarget(const JPortList& ports) { ports_ = ports; }
  virtual const JPortList& getTarget() const { return ports_; }
  // The same vector registered again only counts once more.
  virtual void addServerAddresses(const JServerAddressesPtr& addresses);
  // Counts it down; the group goes at zero.
  virtual void removeServerAddresses(const JServerAddressesPtr& addresses);
  // The group that holds the address; false when none does.
  virtual bool findAddressGroup(uint32_t address, JServerAddresses& out) const;
  virtual void start() {}
  virtual void stop() {}
  virtual void acquire(JSchedulerDriver& context, const JSpecReceiverPtr& receiver) {}
  virtual void cancel(const JSpecReceiverPtr& receiver) {}
  virtual void redetect() {}

  const JProtocolDescriptorPtr& protocol() const { return protocol_; }
  const std::shared_ptr<JConnSpecCache>& cache() const { return cache_; }
  const std::shared_ptr<DOdivConfig>& config() const { return config_; }
  size_t addressGroupCount() const { return groups_.size(); }

 private:
  JProtocolDescriptorPtr protocol_;
  std::shared_ptr<DOdivConfig> config_;
  std::shared_ptr<JConnSpecCache> cache_;
  std::shared_ptr<JAuthProviderService> auth_;
  JPortList ports_;
  std::map<JServerAddressesPtr, int32_t> groups_;
};

using JSpecProviderPtr = std::shared_ptr<JSpecProviderBase>;

// A spec-provider factory (ids 100 to 105): creates a provider for a port list.
class JSpecProviderFactory : public DOdivService {
 public:
  explicit JSpecProviderFactory(int32_t id) : id_(id) {}
  int32_t getId() const override { return id_; }
  // Empty on failure.
  virtual JSpecProviderPtr create(const JPortList& ports) = 0;

 private:
  int32_t id_;
};

// True when every port of each list occurs in the other (order and repetitions aside).
bool samePortSet(const JPortList& a, const JPortList& b);

}  // namespace comm::dodiv
