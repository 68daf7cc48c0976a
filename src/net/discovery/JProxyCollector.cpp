#include "net/discovery/JProxyCollector.h"

#include "net/discovery/JSniffWork.h"

namespace comm::dodiv {

JProxyCollector::~JProxyCollector() { cancel(); }

void JProxyCollector::reportProxy(const JProxyEntry& proxy, const JProxySources& record) {
  auto found = entries_.find(proxy);
  if (found != entries_.end()) {
    Entry& entry = *found->second;
    const uint32_t before = entry.record.sources;
    entry.record.sources |= record.sources;
    entry.record.extra |= record.extra;
    if (entry.record.sources != before && entry.finished && entry.haveAddress) report(entry);
    return;
  }
  auto made = std::make_unique<Entry>(*this, proxy, record);
  Entry& entry = *made;
  entries_.emplace(proxy, std::move(made));
  if (work_) work_->begin();
  // A dotted quad answers before resolve returns.
  entry.resolver.resolve(proxy.host, scheduler_);
}

void JProxyCollector::cancel() {
  for (auto& [key, entry] : entries_) {
    if (entry->finished) continue;
    entry->resolver.cancel();
    entry->finished = true;
  }
}

size_t JProxyCollector::pendingResolutions() const {
  size_t count = 0;
  for (const auto& [key, entry] : entries_) count += entry->resolver.pending() ? 1 : 0;
  return count;
}

void JProxyCollector::report(const Entry& entry) {
  if (!listener_) return;
  listener_->onProxyResolved(JResolvedProxy{entry.proxy.kind, entry.address, entry.proxy.port}, entry.record);
}

void JProxyCollector::Entry::onAddressesResolved(const JIpList& addresses) {
  if (!addresses.empty()) {
    address = addresses.front();
    haveAddress = true;
  }
  finish();
}

void JProxyCollector::Entry::onResolutionFailed(const ZTResult&) { finish(); }

void JProxyCollector::Entry::finish() {
  finished = true;
  if (haveAddress) owner.report(*this);
  // Last: ending the work may end the whole run.
  if (owner.work_) owner.work_->end();
}

}  // namespace comm::dodiv
