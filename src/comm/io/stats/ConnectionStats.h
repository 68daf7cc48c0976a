// ConnectionStats: the statistics recorder of one connection, shared by its socket adaptor and
// the device above it. While open it holds the connection's own device record (a child of the
// transport kind's "device" node) and its connection-information record (a child of "dodiv"),
// both named by the low 32 bits of the descriptor id in decimal.
//
// Every read and write counts in the connection's record and in the kind's aggregate. The tree
// nodes are not owned: the agent's statistics tree must outlive the recorder, whose destructor
// closes it. Not locked: everything runs on the agent's scheduling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "comm/config/TreeNode.h"
#include "comm/io/IConnectionStats.h"
#include "comm/io/stats/ConnectionInfo.h"
#include "comm/io/stats/DeviceStatsNode.h"
#include "pal/clock/PalClock.h"

namespace comm::dodiv {
class JSocket;
}  // namespace comm::dodiv

namespace comm::io::stats {

// Fills the record for a connected socket: the values its connector left on it, the proxies the
// network library tried and its WPAD state.
using ConnectionInfoSource = std::function<void(dodiv::JSocket& socket, ConnectionInfo& info)>;

class ConnectionStats : public IConnectionStats {
 public:
  // holder: the kind's "device" node; dodiv: the "dodiv" node under the agent's "io" node. A null
  // clock reads the process clock.
  ConnectionStats(int64_t descriptorId, DeviceStatsNode* holder, config::TreeNode* dodiv,
                  std::shared_ptr<pal::Clock> clock = nullptr);
  ~ConnectionStats() override;
  ConnectionStats(const ConnectionStats&) = delete;
  ConnectionStats& operator=(const ConnectionStats&) = delete;

  // The connection's record exists and "dodiv" still holds its information node.
  bool isOpen() const override;
  // open(); a second call does nothing.
  ZTResult init() { return open(); }
  // 2000 when already open; 2022 for an id below 0; 2002 without a holder, its aggregate record
  // or the "dodiv" node; 2004 when a record or node cannot be made (nothing stays in the tree),
  // also when another connection's record holds the name.
  ZTResult open() override;
  // Removes both records from the tree; nothing when closed.
  void close() override;
  // One read (write) of n bytes, counted while open.
  void onRead(uint64_t n) override;
  void onWrite(uint64_t n) override;
  // After the connect: the information record takes the source's values (nothing while closed or
  // without a source).
  void setInfoSource(ConnectionInfoSource source) { source_ = std::move(source); }
  void copyConnectionInfo(dodiv::JSocket& socket);
  // Copies the values into the shared record, which the tree keeps showing.
  void setConnectionInfo(const ConnectionInfo& values);

  int32_t id() const { return id_; }
  const std::shared_ptr<DeviceStats>& entry() const { return entry_; }
  const std::shared_ptr<ConnectionInfo>& info() const { return info_; }
  // The "dodiv" node that holds the information node; not owned.
  config::TreeNode* dodiv() const { return dodiv_; }

 private:
  int64_t nowMs() const;

  int32_t id_;
  std::shared_ptr<DeviceStats> entry_;
  DeviceStatsNode* holder_;  // not owned
  std::shared_ptr<ConnectionInfo> info_;
  config::TreeNode* dodiv_;  // not owned
  std::shared_ptr<pal::Clock> clock_;
  ConnectionInfoSource source_;
};

}  // namespace comm::io::stats
