// IoFactory: each session agent's maker of io stacks. For a connection to a server it assembles
// the statistics recorder, the socket adaptor (which starts the connect), the buffered device,
// the device stack and the io stack, and for a secure connection puts a crypto handler on top.
// The caller wires its transport stack above the io stack it receives. The factory keeps no
// record of what it made: io stacks are found through the agent's registry once attached.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/io/CryptoConfig.h"
#include "comm/io/DescriptorKeys.h"
#include "comm/io/JSocketAdapter.h"
#include "comm/io/stack/IoStackServices.h"
#include "comm/mcapi/MCSDefinition.h"

namespace comm::config {
class TreeNode;
}  // namespace comm::config

namespace comm::schedule {
class ISchedule;
}  // namespace comm::schedule

namespace comm::io {

namespace crypto {
class SSLBuilder;
}  // namespace crypto

namespace stats {
class DeviceStatsNode;
}  // namespace stats

namespace stack {
class IoStack;
}  // namespace stack

// What the agent hands its factory; the pointers are the agent's and outlive the factory.
struct IoFactoryParts {
  int32_t libraryIndex = 0;
  schedule::DescriptorMonitor* monitor = nullptr;  // also hands out descriptor ids
  comm::schedule::ISchedule* ioSchedule = nullptr;  // takes the device stacks' tasks
  stack::IoStackServices services;
  std::shared_ptr<CryptoConfig> security;
  std::shared_ptr<CryptoStats> cryptoStats;
  stats::DeviceStatsNode* ioStats = nullptr;  // the io statistics holder
  config::TreeNode* dodiv = nullptr;          // "dodiv" under the agent's "io" node
  SocketProviderFactory providers;            // JediSocketProvider::create when empty
};

class IoFactory {
 public:
  // The buffered device of every connection.
  static constexpr uint32_t kReadBlock = 8192;
  static constexpr uint32_t kBufferLimit = 33792;

  explicit IoFactory(IoFactoryParts parts);
  virtual ~IoFactory();
  IoFactory(const IoFactory&) = delete;
  IoFactory& operator=(const IoFactory&) = delete;

  // Makes the client-side SSL builder; its failure, any success as 2000, 2004 when it cannot be
  // made.
  virtual ZTResult init();
  // 2022 when the host index names no address of the definition. `out` may hold the new io stack
  // even when a later step (the crypto handler) failed.
  virtual ZTResult createIoStack(const session::mcast::MCSDefinition& definition, int32_t hostIndex, bool secure,
                                 std::shared_ptr<stack::IoStack>& out);
  // A one-host definition of the address; any success as 2000.
  virtual ZTResult createIoStack(const SocketAddress& address, bool secure, std::shared_ptr<stack::IoStack>& out);

  const std::shared_ptr<crypto::SSLBuilder>& sslBuilder() const { return sslBuilder_; }

 private:
  ZTResult addCryptoHandler(const session::mcast::MCSDefinition& definition, stack::IoStack& io);

  IoFactoryParts parts_;
  std::shared_ptr<crypto::SSLBuilder> sslBuilder_;
};

}  // namespace comm::io
