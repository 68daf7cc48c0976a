// ScalabilityStats: optional timing and load figures of the authentication transport's loop,
// written to the log about once a second when the user's registry switch turns them on. Only
// the transport's thread uses it, so it takes no lock.
#pragma once

#include <cstdint>
#include <memory>

namespace e2esec {

class MSA;

class ScalabilityStats {
 public:
  // Reads the switch; a null adaptor is logged and the figures go without the group sizes.
  void init(const std::shared_ptr<MSA>& adaptor);
  bool enabled() const { return enabled_; }

  void beginIteration();
  void beginReceive();
  void logReceiveTime() const;
  void markReceived() { received_ = true; }
  void endIteration();
  void countAuthRequest(bool redirected, uint32_t existingConnections);
  // Writes an entry when more than a second has passed since the last one.
  void maybeLog();
  // Ends an open iteration and writes the last entry.
  void finish();

 private:
  void writeEntry();
  void logGroupSizes() const;

  std::shared_ptr<MSA> adaptor_;
  bool enabled_ = false;
  uint64_t lastEntryMs_ = 0;
  uint32_t iteration_ = 0;
  bool inIteration_ = false;
  bool received_ = false;
  uint64_t iterationStartUs_ = 0;
  uint64_t receiveStartUs_ = 0;
  uint32_t iterations_ = 0;
  uint32_t nonIdleIterations_ = 0;
  uint64_t idleUs_ = 0;
  uint64_t nonIdleUs_ = 0;
  uint32_t authRequests_ = 0;
  uint32_t redirected_ = 0;
};

}  // namespace e2esec
