// One detection run against one server address: its detectors one after the other (the manual
// one first when manual settings are on, then one per proxy source when automatic detection is
// allowed) until one finds a route, all within the run's time. The owner hears the end once and
// every route a detector verified.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/detect/JDetector.h"

namespace comm::dodiv {

class JCdaTask;

class JCdaTaskOwner {
 public:
  virtual ~JCdaTaskOwner() = default;
  virtual void onRouteVerified(JCdaTask&, const JFoundRoute&) {}
  // success: a detector found a route.
  virtual void onCdaTaskEnded(JCdaTask& task, bool success) = 0;
};

class JCdaTask : public JDeadlineTask, private JDetectorListener {
 public:
  using DetectorMaker = std::function<std::unique_ptr<JDetector>()>;

  JCdaTask(uint32_t target, std::shared_ptr<ZTMemBlock> block, JCdaTaskOwner* owner)
      : target_(target), block_(std::move(block)), owner_(owner) {}
  ~JCdaTask() override;
  // The manual detector (when manual settings are on) and the sources' detectors (when automatic
  // detection is allowed), in the order they run.
  void setDetectors(DetectorMaker manual, std::vector<DetectorMaker> sources, bool manualEnabled, bool useAutomatic);

  void start(JScheduler& scheduler, int32_t timeLeftMs);
  void cancel();
  uint32_t target() const { return target_; }

 private:
  void runNext();
  void end(bool success, const char16_t* outcome);
  void onTimeout() override;
  void onDetectorDone(JDetector& detector) override;
  void onRouteVerified(JDetector&, const JFoundRoute& route) override;

  uint32_t target_;
  std::shared_ptr<ZTMemBlock> block_;
  JCdaTaskOwner* owner_;
  std::vector<DetectorMaker> makers_;
  std::unique_ptr<JDetector> current_;
  // A detector that has reported ends after its report returns.
  std::unique_ptr<JDetector> finished_;
  size_t next_ = 0;
  JScheduler* scheduler_ = nullptr;
  bool running_ = false;
};

}  // namespace comm::dodiv
