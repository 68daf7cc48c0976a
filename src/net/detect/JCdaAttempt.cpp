#include "net/detect/JCdaAttempt.h"

#include "net/detect/JVerifyTask.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr uint32_t kTlsPort = 443;
constexpr uint32_t kPlainPort = 80;

bool observesProxy(JCdaAttempt::Variant v) {
  return v == JCdaAttempt::Variant::eTransparent || v == JCdaAttempt::Variant::eHttpProxy;
}

}  // namespace

JCdaAttempt::JCdaAttempt(const JConnectCore& core, Variant variant, const ConnSpec& spec, uint32_t target,
                         JCdaCollector* collector)
    : core_(core), variant_(variant), spec_(spec.clone()), target_(target), collector_(collector) {
  const bool tls = core_.tlsAvailable();
  switch (variant_) {
    case Variant::eTlsDirect:
      spec_->Method = ConnMethod::eSsl;
      spec_->TargetPort = kTlsPort;
      info_->ping = true;
      break;
    case Variant::eDirect:
      spec_->Method = tls ? ConnMethod::eSsl : ConnMethod::eDirect;
      info_->ping = true;
      break;
    case Variant::eSocks: spec_->Method = ConnMethod::eSocks; break;
    case Variant::eTransparent:
      spec_->Method = ConnMethod::eTransparent;
      spec_->TargetPort = kTlsPort;
      break;
    case Variant::eHttpProxy:
      spec_->Method = ConnMethod::eProxy;
      spec_->TargetPort = kTlsPort;
      break;
  }
  spec_->OriginalDetector = SpecSource::eCda;
  // The transparent route connects to port 80 and asks there for its target port.
  const uint32_t connectsTo = variant_ == Variant::eTransparent ? kPlainPort : spec_->TargetPort;
  description_.format(u"%s:%u (proxy: %s=%s) [%s]", ipToString(target_).c_str(), connectsTo,
                      proxyKindName(spec_->proxyKind),
                      addressAndPortText(spec_->proxyAddress, spec_->proxyPort).c_str(),
                      spec_->sources.toText().c_str());
  if (observesProxy(variant_)) recorder_ = std::make_shared<JAttemptRecorder>(info_);
}

JCdaAttempt::~JCdaAttempt() { sequence_.cancel(); }

void JCdaAttempt::start(JScheduler& scheduler) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Trying %s", description_.c_str());
  socket_ = core_.newSocket();
  if (!socket_) {
    finish();
    return;
  }
  context_ = JAttemptContext();
  context_.targetAddress = target_;
  context_.serverId = serverId_;
  context_.spec = spec_;
  context_.pingWanted = info_->ping;
  context_.tlsWanted = spec_->TargetPort == kTlsPort || (core_.tlsAvailable() && spec_->TargetPort != kPlainPort);
  const ZTString description = description_;
  context_.addStage = [this, description](std::shared_ptr<JStage> stage, const char16_t* name) {
    sequence_.addStage(std::make_shared<JDetectLogStage>(std::move(stage), ZTString(name ? name : u""), description));
  };
  sequence_.clearStages();
  JStageBuilder builder(core_, context_, socket_);
  addTransport(builder);
  if (context_.tlsWanted) builder.addTls(u"SSL");
  if (context_.pingWanted) builder.addPing();
  running_ = true;
  sequence_.start(scheduler, kAttemptMs);
}

void JCdaAttempt::addTransport(JStageBuilder& builder) {
  const auto authenticator = core_.authenticatorFor(*spec_);
  switch (variant_) {
    case Variant::eTlsDirect:
    case Variant::eDirect: builder.addDirect(); break;
    case Variant::eSocks: builder.addSocks(); break;
    case Variant::eTransparent: builder.addTransparent(authenticator, recorder_); break;
    case Variant::eHttpProxy: builder.addHttpProxy(authenticator, recorder_); break;
  }
}

void JCdaAttempt::cancel() {
  running_ = false;
  sequence_.cancel();
  if (socket_) socket_->close();
}

void JCdaAttempt::onSequenceSucceeded() {
  if (!running_) return;
  running_ = false;
  found(spec_);
  finish();
}

void JCdaAttempt::onSequenceFailed(const ZTResult& result) {
  if (!running_) return;
  running_ = false;
  if (socket_) socket_->close();
  const int32_t code = result.getCode();
  if (observesProxy(variant_) && code == ZTNetworkError::eAuthError) {
    found(spec_);  // the proxy is there and wants a login
  } else if (variant_ == Variant::eTransparent && code == ZTError::eNotFound) {
    auto direct = spec_->clone();
    direct->Method = core_.tlsAvailable() ? ConnMethod::eSsl : ConnMethod::eDirect;
    direct->TargetPort = kPlainPort;
    found(direct);
  }
  finish();
}

void JCdaAttempt::onSequenceTimedOut() {
  if (!running_) return;
  running_ = false;
  if (socket_) socket_->close();
  finish();
}

void JCdaAttempt::found(std::shared_ptr<ConnSpec> spec) {
  if (collector_) collector_->onRouteFound(spec, info_);
}

void JCdaAttempt::finish() {
  if (JStageGroup* g = group()) g->jobFinished(this, false);
}

}  // namespace comm::dodiv
