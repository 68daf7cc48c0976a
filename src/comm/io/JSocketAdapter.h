// JSocketAdapter: one outgoing stream connection as a device that never blocks. The connect runs
// through a socket provider; once connected the socket registers with the descriptor monitor and
// the adaptor marks itself readable or writable as the monitor reports it. Once connected it
// tells its io stack the socket's addresses: an immediate task on the agent's scheduling service
// sends the io stack registered under the adaptor's id a RebindEvent with the new socket key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/sched/JScheduler.h"
#include "net/socket/JSocket.h"
#include "comm/io/DescriptorKeys.h"
#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/io/stats/IoStatsNamespace.h"
#include "comm/io/stack/IoStackServices.h"
#include "comm/logging/LogTag.h"
#include "comm/mcapi/MCSDefinition.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace comm::io {

namespace stats {
class ConnectionStats;
}  // namespace stats

namespace DeviceResult {
inline constexpr int32_t eError = 12000;
inline constexpr int32_t eEndOfStream = 12001;
inline constexpr int32_t eNoProgress = 12002;
inline constexpr int32_t eConnectTimeout = 12004;
}  // namespace DeviceResult

// What the provider calls when its connect ends.
class IConnectCallback {
 public:
  virtual ~IConnectCallback() = default;
  virtual void onConnected(const std::shared_ptr<dodiv::JSocket>& socket) = 0;
  virtual void onFailed(int32_t code) = 0;
};

class IConnectAttempt {
 public:
  virtual ~IConnectAttempt() = default;
  virtual void cancel() = 0;
};

class ISocketProvider {
 public:
  virtual ~ISocketProvider() = default;
  // mode and flags are passed through unchanged.
  virtual ZTResult connect(dodiv::JScheduler* pool, int32_t timeoutMs, int32_t mode, int32_t flags,
                           std::shared_ptr<IConnectCallback> callback, std::shared_ptr<IConnectAttempt>& attempt,
                           int32_t hostIndex) = 0;
};

struct AdapterParams {
  int64_t descriptorId = 0;
  int32_t protocol = SocketKey::kStream;
  int32_t libraryIndex = 0;
  session::mcast::MCSDefinition definition;  // the server; hostIndex picks its address
  int32_t hostIndex = 0;
};

// Makes the provider of the network library (service 106) for the adaptor's parameters.
using SocketProviderFactory = std::function<ZTResult(const AdapterParams&, std::shared_ptr<ISocketProvider>&)>;

class JSocketAdapter : public schedule::IMonitoredDescriptor, public dodiv::JSocketHandler, public logging::ILogPrefix {
 public:
  static constexpr int32_t kConnectTimeoutMs = 20000;
  JSocketAdapter(const AdapterParams& params, schedule::DescriptorMonitor* monitor, SocketProviderFactory providers);
  ~JSocketAdapter() override;
  // The scheduling service and io stack registry the rebind task uses; set before init. Without a
  // scheduling service (an adaptor outside an agent) no rebind is sent.
  void setServices(const stack::IoStackServices& services) { services_ = services; }
  JSocketAdapter(const JSocketAdapter&) = delete;
  JSocketAdapter& operator=(const JSocketAdapter&) = delete;

  const std::vector<const IDescriptorKey*>& keys() const { return keys_; }
  const IdKey& idKey() const { return idKey_; }
  const SocketKey& socketKey() const { return socketKey_; }
  bool isOpen() const { return idKey_.id != 0; }
  ZTResult init();
  ZTResult rebind(const IDescriptorKey& key);
  void close();
  bool isInputOpen() const { return inputOpen_; }
  bool isOutputOpen() const { return outputOpen_; }
  bool isConnecting() const { return connecting_; }
  ZTResult read(ZTMemWriter& writer);
  ZTResult write(ZTMemReader& reader);
  // The same over plain memory: `got` and `sent` count the bytes moved.
  ZTResult read(uint8_t* buffer, uint32_t room, uint32_t& got);
  ZTResult write(const uint8_t* data, uint32_t length, uint32_t& sent);
  // A link on the socket (the TLS link) took a whole block but holds part of what it made of it:
  // the socket had no room. Those bytes go with the next write or flush.
  bool holdsOutput() const { return outputHeld_; }
  // Sends what the socket's links hold back: 12002 while some still waits for room.
  ZTResult flush();
  void shutdownInput();
  void shutdownOutput();
  std::shared_ptr<dodiv::JSocket> getSocket() const override { return socket_; }
  const std::shared_ptr<dodiv::JSocket>* heldSocket() const override { return &socket_; }
  // The connection's recorder, shared with the buffered device that counts the traffic; the
  // adaptor fills in the connection information once connected.
  void setStats(std::shared_ptr<stats::ConnectionStats> stats) { stats_ = std::move(stats); }
  const std::shared_ptr<stats::ConnectionStats>& connectionStats() const { return stats_; }
  // The key the connected socket gives, for the first rebind.
  SocketKey connectedKey() const;

  void handleConnect(const std::shared_ptr<dodiv::JSocket>& socket, int32_t code);
  void onSocketEvent(uint32_t flags);

  int64_t descriptorId() const override { return idKey_.id; }
  dodiv::JSocketHandler* monitorCallback() override { return this; }
  void onSocketReady(dodiv::JSocketMonitorEntry&, uint32_t readyFlags) override { onSocketEvent(readyFlags); }
  const char16_t* prefix() const override { return prefix_.c_str(); }

 private:
  ZTResult connect();
  ZTResult finishConnect(const std::shared_ptr<dodiv::JSocket>& socket);
  ZTResult scheduleRebind();
  // Both directions close on a stored connect failure.
  bool failConnect(ZTResult& result);
  // True when a read may go to the socket; else false with the answer in `result`.
  bool checkRead(ZTResult& result);
  ZTResult readSocket(uint8_t* buffer, uint32_t room, uint32_t& got);
  // After a write the socket's links took whole: whether they still hold some of it.
  void checkHeldOutput();

  AdapterParams params_;
  schedule::DescriptorMonitor* monitor_;  // not owned
  SocketProviderFactory providers_;
  std::shared_ptr<ISocketProvider> provider_;
  std::shared_ptr<IConnectCallback> connectCallback_;
  std::shared_ptr<IConnectAttempt> connectAttempt_;
  std::shared_ptr<dodiv::JSocket> socket_;
  stack::IoStackServices services_;
  std::shared_ptr<comm::schedule::ITask> rebindTask_;
  IdKey idKey_;
  SocketKey socketKey_;
  std::vector<const IDescriptorKey*> keys_;
  int32_t connectResult_ = ZTError::eNoError;
  bool connecting_ = true;
  bool inputOpen_ = false;
  bool outputOpen_ = false;
  bool outputHeld_ = false;
  ZTString prefix_;
  std::shared_ptr<stats::ConnectionStats> stats_;
};

}  // namespace comm::io
