// Resolves a proxy's (or a URL's) host name without blocking the scheduler thread: a dotted quad
// is answered at once, before resolve returns; a name is looked up by a JDnsResolveTask on the
// scheduler's inter-thread pool and answered on the scheduler thread within a pass after the
// lookup ends. cancel (and the destructor) withdraw a pending lookup: no callback comes after it.
// A resolver may outlive the scheduler given to resolve: its withdrawal then only cuts the
// task's link back.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "net/dns/JDnsUtil.h"
#include "net/sched/JScheduler.h"

namespace comm::dodiv {

class JProxyAddressResolver;

class JProxyAddressResolverListener {
 public:
  virtual ~JProxyAddressResolverListener() = default;
  virtual void onAddressesResolved(const JIpList& addresses) = 0;
  virtual void onResolutionFailed(const ZTResult& result) = 0;
};

class JDnsResolveTask : public JInterThreadTask {
 public:
  JDnsResolveTask(std::string host, JProxyAddressResolver* requester)
      : host_(std::move(host)), requester_(requester) {}
  ZTResult doWork() override;
  void onComplete(JScheduler& scheduler) override;
  void clearRequester();
  const JIpList& addresses() const { return addresses_; }
  const ZTResult& lookupResult() const { return lookupResult_; }

 private:
  std::string host_;
  JIpList addresses_;
  ZTResult lookupResult_{ZTError::eNotFound};
  std::mutex lock_;
  JProxyAddressResolver* requester_;
};

class JProxyAddressResolver {
 public:
  explicit JProxyAddressResolver(JProxyAddressResolverListener* listener) : listener_(listener) {}
  ~JProxyAddressResolver();
  JProxyAddressResolver(const JProxyAddressResolver&) = delete;
  JProxyAddressResolver& operator=(const JProxyAddressResolver&) = delete;

  void resolve(const ZTString& host, JScheduler& scheduler);
  void cancel();
  bool pending() const { return task_ != nullptr; }

 private:
  friend class JDnsResolveTask;
  void completed(JDnsResolveTask& task);

  JProxyAddressResolverListener* listener_;
  std::shared_ptr<JDnsResolveTask> task_;
  JSchedulerRef scheduler_;
};

}  // namespace comm::dodiv
