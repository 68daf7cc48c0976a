// Gathers the proxies sniffers report: one entry per (kind, host, port) whose record collects
// every source that named it. A new entry's host is resolved without blocking; once it has an
// address the listener hears the resolved proxy, and again whenever a report widens its record.
// An entry whose host does not resolve is never reported. On the scheduler's thread.
#pragma once

#include <map>
#include <memory>

#include "net/discovery/JProxyRecords.h"
#include "net/dns/JProxyAddressResolver.h"

namespace comm::dodiv {

class JSniffWork;

class JResolvedProxyListener {
 public:
  virtual ~JResolvedProxyListener() = default;
  virtual void onProxyResolved(const JResolvedProxy& proxy, const JProxySources& record) = 0;
};

class JProxyCollector : public JProxySink {
 public:
  JProxyCollector(JScheduler& scheduler, JResolvedProxyListener* listener, JSniffWork* work = nullptr)
      : scheduler_(scheduler), listener_(listener), work_(work) {}
  ~JProxyCollector() override;
  JProxyCollector(const JProxyCollector&) = delete;
  JProxyCollector& operator=(const JProxyCollector&) = delete;

  void reportProxy(const JProxyEntry& entry, const JProxySources& record) override;
  // Withdraws every pending resolution; their entries stay unresolved.
  void cancel();

  size_t entries() const { return entries_.size(); }
  size_t pendingResolutions() const;

 private:
  struct Entry : JProxyAddressResolverListener {
    Entry(JProxyCollector& owner, const JProxyEntry& proxy, const JProxySources& record)
        : owner(owner), proxy(proxy), record(record), resolver(this) {}
    void onAddressesResolved(const JIpList& addresses) override;
    void onResolutionFailed(const ZTResult& result) override;
    void finish();

    JProxyCollector& owner;
    JProxyEntry proxy;
    JProxySources record;
    JProxyAddressResolver resolver;
    bool finished = false;
    bool haveAddress = false;
    uint32_t address = 0;
  };

  void report(const Entry& entry);

  JScheduler& scheduler_;
  JResolvedProxyListener* listener_;
  JSniffWork* work_;
  std::map<JProxyEntry, std::unique_ptr<Entry>> entries_;
};

}  // namespace comm::dodiv
