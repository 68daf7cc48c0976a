// FFOAdaptor: couples one neighbour to the network layer's failover agent, which watches the
// connection and proposes another IP address of the server when the current one degrades. The
// agent exists only between start and stop; without it every operation is inert (2021 where a
// code is answered).
#pragma once

#include <cstdint>
#include <memory>

#include "session/mcast/MCNeighbor.h"

namespace comm::dodiv {
class CFFOAgent;
struct FFOParameters;
}  // namespace comm::dodiv

namespace comm::session::mcast {

using dodiv::CFFOAgent;

class FFOAdaptor : public IFFOAdaptor {
 public:
  explicit FFOAdaptor(const MCSDefinition& definition);
  ~FFOAdaptor() override;
  FFOAdaptor(const FFOAdaptor&) = delete;
  FFOAdaptor& operator=(const FFOAdaptor&) = delete;

  bool active() const override { return agent_ != nullptr; }
  bool enabled() const override { return enabled_; }
  bool switching() const override { return switching_; }
  bool proposeSwitch(int32_t& index) override;
  void setEnabled(bool enabled) override;
  int32_t currentIndex() const override { return current_; }
  int32_t proposedIndex() const override { return proposed_; }
  // 2021 when an agent exists; 2004 without memory.
  ZTResult start() override;
  // 2021 without agent.
  ZTResult configure(const FFOParameters& parameters) override;
  void stop() override;
  void connected(int32_t index) override;
  int32_t switchStarted() override;
  void switchFailed(const ZTResult& result, bool wasGone) override;
  void logStatistics() override;

 private:
  void reset();

  bool enabled_ = false;
  int32_t current_ = -1;
  int32_t proposed_ = -1;
  bool switching_ = false;
  std::unique_ptr<CFFOAgent> agent_;
  MCSDefinition definition_;
};

}  // namespace comm::session::mcast
