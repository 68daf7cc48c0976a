// One detection attempt: one route (a spec's variant) to one server address, a job of its
// detector's group. It runs the route's stages, each narrated by the detect logger, within 10 s,
// and hands a route that works to its collector. A proxy that answers but wants authentication
// counts as found too (it is there); a transparent proxy that refuses CONNECT with 400 means the
// direct route on port 80.
#pragma once

#include <cstdint>
#include <memory>

#include "net/connect/JStageBuilder.h"
#include "net/detect/JAttemptInfo.h"
#include "net/stage/JStageGroup.h"
#include "net/stage/JStageSequence.h"

namespace comm::dodiv {

class JCdaCollector {
 public:
  virtual ~JCdaCollector() = default;
  virtual void onRouteFound(const std::shared_ptr<ConnSpec>& spec, const std::shared_ptr<JAttemptInfo>& info) = 0;
};

class JCdaAttempt : public JStageGroupJob, private JStageSequenceOwner {
 public:
  enum class Variant { eTlsDirect, eDirect, eSocks, eTransparent, eHttpProxy };
  static constexpr int32_t kAttemptMs = 10000;

  // `spec` is the route's base: its proxy and sources; the variant sets method and port.
  JCdaAttempt(const JConnectCore& core, Variant variant, const ConnSpec& spec, uint32_t target,
              JCdaCollector* collector);
  ~JCdaAttempt() override;
  void setServerId(std::shared_ptr<ZTMemBlock> serverId) { serverId_ = std::move(serverId); }

  void start(JScheduler& scheduler) override;
  void cancel() override;
  const std::shared_ptr<ConnSpec>& spec() const { return spec_; }
  // "%s:%u (proxy: %s=%s) [%s]"
  const ZTString& description() const { return description_; }

 private:
  void onSequenceSucceeded() override;
  void onSequenceFailed(const ZTResult& result) override;
  void onSequenceCancelled() override {}
  void onSequenceTimedOut() override;
  void addTransport(JStageBuilder& builder);
  void found(std::shared_ptr<ConnSpec> spec);
  void finish();

  const JConnectCore& core_;
  Variant variant_;
  std::shared_ptr<ConnSpec> spec_;
  uint32_t target_;
  JCdaCollector* collector_;
  std::shared_ptr<ZTMemBlock> serverId_;
  std::shared_ptr<JAttemptInfo> info_ = std::make_shared<JAttemptInfo>();
  std::shared_ptr<JAttemptRecorder> recorder_;
  std::shared_ptr<JSocket> socket_;
  ZTString description_;
  JAttemptContext context_;
  JStageSequence sequence_{this};
  bool running_ = false;
};

}  // namespace comm::dodiv
