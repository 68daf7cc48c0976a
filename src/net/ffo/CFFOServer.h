// CFFOServer: one server of a fast-failover group, the IP address of every channel with the
// ports, and the cookie that identifies the server instance behind all of them. The group keeps
// one enabled server active and probes its addresses.
//
// Contract: the server lock guards `enabled`, the group reference and the cookie; it is never
// held while the group is called. Destruction removes the server from its group first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/ffo/FFOInterfaces.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::dodiv {

class CFFOGroup;

class CFFOServer : public IFFOServer {
 public:
  CFFOServer(std::vector<ZTString> isps, std::vector<ZTString> ips, std::vector<int32_t> ports, bool enabled,
             std::shared_ptr<IFFOServerListener> listener);
  ~CFFOServer() override;

  ZTResult setEnabled(bool enabled) override;
  int32_t getState() override;

  // The first cookie is kept; later ones are accepted when equal.
  bool acceptCookie(int32_t cookie);
  // Tells the listener and leaves the group.
  void revoked(int32_t reason);
  void attach(const std::shared_ptr<CFFOGroup>& group);
  std::shared_ptr<CFFOGroup> group();
  bool isEnabled();

  const std::shared_ptr<IFFOServerListener>& listener() const { return listener_; }
  const std::vector<ZTString>& isps() const { return isps_; }
  const std::vector<ZTString>& ips() const { return ips_; }
  const std::vector<int32_t>& ports() const { return ports_; }
  const ZTString& ipText() const { return ipText_; }
  const ZTString& ispText() const { return ispText_; }

 private:
  std::shared_ptr<CFFOGroup> group_;
  bool enabled_;
  ZTCriticalSection lock_;
  std::shared_ptr<IFFOServerListener> listener_;
  std::vector<ZTString> isps_;
  std::vector<ZTString> ips_;
  std::vector<int32_t> ports_;
  ZTString ispText_;
  ZTString ipText_;
  bool cookieSet_ = false;
  int32_t cookie_ = 0;
};

}  // namespace comm::dodiv
