// FFOJInetWrapper: fast failover's thin layer over the network library. An address object holds
// the library's fast-failover socket provider (service 109, "FFO connect") for one IP address and
// its ports; connecting it opens a plain TCP connection by whatever route the library chooses, and
// the caller performs the handshake itself. The socket helpers answer the JSocket operations'
// results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JSocket;
class JSingleTargetSocketProvider;

class CFFOAddress {
 public:
  explicit CFFOAddress(std::shared_ptr<JSingleTargetSocketProvider> provider) : provider_(std::move(provider)) {}
  const std::shared_ptr<JSingleTargetSocketProvider>& provider() const { return provider_; }

 private:
  std::shared_ptr<JSingleTargetSocketProvider> provider_;
};

using CFFOAddressPtr = std::shared_ptr<CFFOAddress>;

// Where providers come from: by default the library's context 0. Tests route addresses to
// loopback peers of their own; an empty source restores the default.
using FFOProviderSource = std::function<ZTResult(const ZTString& ip, const std::vector<int32_t>& ports,
                                                 std::shared_ptr<JSingleTargetSocketProvider>& provider)>;
void setFfoProviderSource(FFOProviderSource source);

// The library's code with "Failed to create an FFO provider" when it makes no provider.
ZTResult createFfoAddress(const ZTString& ip, const std::vector<int32_t>& ports, CFFOAddressPtr& address);
// 2010 "FFO provider failed to connect: <code>" when the provider does not connect.
ZTResult connectFfoAddress(const CFFOAddress& address, int32_t timeoutMs, std::shared_ptr<JSocket>& socket);

ZTResult ffoRead(JSocket& socket, void* buffer, uint32_t size, uint32_t& got);
ZTResult ffoReadLine(JSocket& socket, char* buffer, uint32_t size, uint32_t& consumed);
ZTResult ffoWrite(JSocket& socket, const void* data, uint32_t length);
ZTResult ffoWaitForRead(JSocket& socket, int32_t timeoutMs);
// Closes the socket and drops the reference.
void ffoClose(std::shared_ptr<JSocket>& socket);

}  // namespace comm::dodiv
