#include "net/ffo/CFFOAgent.h"

#include "net/ffo/CFFOMain.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"

namespace comm::dodiv {

namespace {

int64_t agentNow() { return static_cast<int64_t>(ZTSystemTime::seconds()); }

class CFFOAgentServerListener : public IFFOServerListener {
 public:
  void onRevoked(int32_t) override {}
  void onActiveChanged(bool) override {}
};

struct StatRowSlot {
  std::mutex mutex;
  FFOStatRowWriter writer;
};

StatRowSlot& statRowSlot() {
  static StatRowSlot* slot = new StatRowSlot();  // outlives the other statics
  return *slot;
}

ZTResult writeStatRow(int32_t format, int32_t type, const int32_t* values, int32_t count) {
  FFOStatRowWriter writer;
  {
    StatRowSlot& slot = statRowSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    writer = slot.writer;
  }
  if (!writer) return ztErrorAt(ZTError::eNotInitialized, u"No statistics row writer", ZT_HERE);
  return writer(format, type, values, count);
}

constexpr int32_t kStatFormat = 1;
constexpr int32_t kStatTypeUsage = 106;
constexpr int32_t kStatTypePerformance = 107;

}  // namespace

void setFfoStatRowWriter(FFOStatRowWriter writer) {
  StatRowSlot& slot = statRowSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.writer = std::move(writer);
}

// ---- parameters ----

void FFOParameters::parse(const ZTContainer& ffoParams) {
  *this = FFOParameters();
  ZTString text(u"FFOParameters:");
  bool flag = false;
  if (!ffoParams.getBool(u"enable", flag).isError()) {
    enable = flag;
    text += flag ? u" enable=true" : u" enable=false";
  }
  struct Key {
    const char16_t* name;
    const char16_t* label;
    int32_t* field;
  };
  const Key keys[] = {
      {u"pingFreqSec", u" pingF=", &pingFreqSec},
      {u"p2s_acceptThresholdMs", u" Tp2s_ms=", &p2s_acceptThresholdMs},
      {u"p2s_acceptThresholdPercent", u" Tp2s_%=", &p2s_acceptThresholdPercent},
      {u"s2s_acceptThresholdMs", u" Ts2s_ms=", &s2s_acceptThresholdMs},
      {u"s2s_acceptThresholdPercent", u" Ts2s_%=", &s2s_acceptThresholdPercent},
      {u"s2p_acceptThresholdMs", u" Ts2p_ms=", &s2p_acceptThresholdMs},
      {u"s2p_acceptThresholdPercent", u" Ts2p_%=", &s2p_acceptThresholdPercent},
      {u"backoffFromLastConnectSec", u" BOconnect=", &backoffFromLastConnectSec},
      {u"backoffForTokenHandoutSec", u" BOtoken=", &backoffForTokenHandoutSec},
      {u"tokens", u" tokens=", &tokens},
  };
  for (const Key& key : keys) {
    int32_t value = 0;
    if (ffoParams.getInt32(key.name, value).isError()) continue;
    *key.field = value;
    text += key.label;
    text += ZTString(value, 10);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", text.c_str());
}

// ---- sink ----

CFFOAgentSink::CFFOAgentSink(CFFOAgent* agent)
    : created_(static_cast<int64_t>(pal::monotonicMicros())), agent_(agent) {}

void CFFOAgentSink::notify(int32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (agent_) agent_->ffoNotify(channel);
}

void CFFOAgentSink::reportPerformance(int64_t time, int32_t oldChannel, int32_t newChannel, int32_t beforeOld,
                                      int32_t afterOld, int32_t beforeNew, int32_t afterNew) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (remainingRows_ == 0) return;
    --remainingRows_;
  }
  const int32_t values[] = {oldChannel,
                            newChannel,
                            beforeOld,
                            beforeNew,
                            afterOld,
                            afterNew,
                            static_cast<int32_t>((time - created_) / 1000000)};
  const ZTResult r = writeStatRow(kStatFormat, kStatTypePerformance, values, 7);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eDebug, r, ZT_HERE);
}

void CFFOAgentSink::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  agent_ = nullptr;
}

// ---- agent ----

CFFOAgent::CFFOAgent(std::shared_ptr<CFFOMain> lower) : lower_(std::move(lower)) {}

CFFOAgent::~CFFOAgent() {
  // Notifications in flight finish before the agent goes; later ones are dropped.
  if (sink_) sink_->detach();
  channels_.clear();
  isps_.clear();
  ips_.clear();
  server_.reset();
  monitor_.reset();
  sink_.reset();
}

int32_t CFFOAgent::level() const { return reporting_ ? ZTLogLevel::eInfo : ZTLogLevel::eDebug; }

bool CFFOAgent::validChannel(int32_t channel) const {
  return channel >= 0 && static_cast<size_t>(channel) < channels_.size();
}

void CFFOAgent::setServers(const std::vector<ZTString>& isps, const std::vector<ZTString>& ips,
                           const std::vector<int32_t>& ports) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  isps_ = isps;
  ips_ = ips;
  ports_ = ports;
  for (size_t i = 0; i < isps.size(); ++i) {
    FFOChannelRecord record;
    record.index = static_cast<int32_t>(i);
    record.isp = isps[i];
    record.ip = i < ips.size() ? ips[i] : ZTString();
    channels_.push_back(std::move(record));
  }
}

void CFFOAgent::setReporting(bool reporting) {
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    reporting_ = reporting;
  }
  if (monitor_) monitor_->setReporting(reporting);
}

ZTResult CFFOAgent::createLowerLayer(const FFOParameters& parameters) {
  sink_ = std::make_shared<CFFOAgentSink>(this);
  const std::shared_ptr<CFFOMain> lower = lower_ ? lower_ : ffoMain();
  ZTResult r = lower ? lower->createMonitor(isps_, sink_, monitor_) : ffoCreateMonitor(isps_, sink_, monitor_);
  if (r.isError()) {
    r.logError(u"CFFOAgent: Failed to create monitor for lower FFO layer");
    return r;
  }
  monitor_->setReporting(reporting_);
  const auto listener = std::make_shared<CFFOAgentServerListener>();
  r = lower->createServer(isps_, ips_, ports_, true, listener, server_);
  if (r.isError()) {
    r.logError(u"CFFOAgent: Failed to create server for lower FFO layer");
    return r;
  }
  std::shared_ptr<IFFOGroup> group;
  if (!lower->getGroup(isps_, group).isError()) group->setPeriod(parameters.pingFreqSec);
  // A refused value leaves the lower layer's previous one.
  monitor_->setThreshold(FFOThreshold::ePrimaryToSecondaryMs, parameters.p2s_acceptThresholdMs);
  monitor_->setThreshold(FFOThreshold::ePrimaryToSecondaryPercent, parameters.p2s_acceptThresholdPercent);
  monitor_->setThreshold(FFOThreshold::eSecondaryToSecondaryMs, parameters.s2s_acceptThresholdMs);
  monitor_->setThreshold(FFOThreshold::eSecondaryToSecondaryPercent, parameters.s2s_acceptThresholdPercent);
  monitor_->setThreshold(FFOThreshold::eSecondaryToPrimaryMs, parameters.s2p_acceptThresholdMs);
  monitor_->setThreshold(FFOThreshold::eSecondaryToPrimaryPercent, parameters.s2p_acceptThresholdPercent);
  return ZTError::eNoError;
}

void CFFOAgent::Initialize(const FFOParameters& parameters) {
  if (!parameters.enable || channels_.size() < 2) return;
  if (initialized_) {
    ztAssertFailed(u"CFFOAgent - double initialization!", ZT_LOC);
    return;
  }
  initialized_ = true;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CFFOAgent: Initialize.");
  if (createLowerLayer(parameters).isError()) {
    // Without its sink the agent hears nothing more; the session goes on without fast failover.
    sink_->detach();
    sink_.reset();
    return;
  }
  bool tell = false;
  int32_t current = -1;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    backoffFromLastConnectSec_ = parameters.backoffFromLastConnectSec;
    backoffForTokenHandoutSec_ = parameters.backoffForTokenHandoutSec;
    tokens_ = maxTokens_ = parameters.tokens;
    current = currentIp_;
    if (current >= 0) tell = updateCurrentIp(current);
  }
  if (tell) tellMonitor(current);
}

void CFFOAgent::ffoNotify(int32_t channel) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (decideWhetherToSwitchIps(channel) != ZTStatus::eYes) return;
  ztLog(level(), nullptr, nullptr, u"CFFOAgent:ffoNotify start switch: ip%d to ip%d.  (tokens left=%d)", currentIp_,
        channel, tokens_);
  targetIp_ = channel;
  state_ = FFOSwitchState::eSwitchStarted;
  FFOChannelRecord& record = channels_[static_cast<size_t>(channel)];
  ++record.switchStartCount;
  record.lastSwitchStart = agentNow();
}

ZTResultCode CFFOAgent::decideWhetherToSwitchIps(int32_t channel) {
  if (reporting_)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CFFOAgent:_decideWhetherToSwitchIps check if switch to ip%d",
          channel);
  if (!validChannel(channel)) return ZTStatus::eNo;
  FFOChannelRecord& record = channels_[static_cast<size_t>(channel)];
  ++record.notifyCount;
  lastCheckedIp_ = channel;
  if (channel == currentIp_ || state_ != FFOSwitchState::eIdle) return ZTStatus::eNo;
  if (record.troubleCount >= 2) {
    if (reporting_)
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s",
            u"CFFOAgent:_decideWhetherToSwitchIps NOT changing because of previous sesson trouble");
    return ZTStatus::eNo;
  }
  return decide();
}

ZTResultCode CFFOAgent::decide() {
  const int64_t now = agentNow();
  if (now - lastConnectTime_ < backoffFromLastConnectSec_) {
    const int32_t remaining = static_cast<int32_t>(lastConnectTime_ + backoffFromLastConnectSec_ - now);
    const char16_t* line = u"CFFOAgent:decide NOT changing due to recent connect. backoff for %d sec";
    if (reporting_) ztLog(ZTLogLevel::eDebug, nullptr, nullptr, line, remaining);
    if ((refusalLogged_ & 1u) == 0) {
      refusalLogged_ |= 1u;
      ztLog(level(), nullptr, nullptr, line, remaining);
    }
    return ZTStatus::eNo;
  }
  if (tokens_ < maxTokens_ && now - lastTokenTime_ > backoffForTokenHandoutSec_) ++tokens_;
  if (tokens_ > 0) {
    --tokens_;
    lastTokenTime_ = now;
    return ZTStatus::eYes;
  }
  const int32_t remaining = static_cast<int32_t>(lastTokenTime_ + backoffForTokenHandoutSec_ - now);
  const char16_t* line = u"CFFOAgent:decide NOT changing because no tokens. expect one in %d sec";
  if (reporting_) ztLog(ZTLogLevel::eDebug, nullptr, nullptr, line, remaining);
  if ((refusalLogged_ & 2u) == 0) {
    refusalLogged_ |= 2u;
    ztLog(level(), nullptr, nullptr, line, remaining);
  }
  return ZTStatus::eNo;
}

void CFFOAgent::resetSwitch() {
  refusalLogged_ = 0;
  state_ = FFOSwitchState::eIdle;
  targetIp_ = -1;
}

ZTResult CFFOAgent::schedulerShouldReconnect(int32_t& channel) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  channel = targetIp_;
  if (state_ != FFOSwitchState::eSwitchStarted) return ZTStatus::eNo;
  if (agentNow() - lastConnectTime_ >= backoffFromLastConnectSec_) return ZTStatus::eYes;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s",
        u"CFFOAgent:schedulerShouldReconnect. aborting FFO switch, since recently connected");
  resetSwitch();
  return ZTStatus::eNo;
}

void CFFOAgent::startReconnectSwitch() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  state_ = FFOSwitchState::eReconnecting;
  ztLog(level(), nullptr, nullptr, u"CFFOAgent: FFO reconnect switch to ip%d", targetIp_);
}

void CFFOAgent::reconnectSucceeded() {
  bool tell = false;
  int32_t target = -1;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    ztLog(level(), nullptr, nullptr, u"CFFOAgent: reconnect SUCCESS  [from %d? to %d] ", currentIp_, targetIp_);
    target = targetIp_;
    if (validChannel(target)) {
      FFOChannelRecord& record = channels_[static_cast<size_t>(target)];
      ++record.ffoSuccessCount;
      record.lastFfoSuccess = agentNow();
      tell = updateCurrentIp(target);
    }
    resetSwitch();
  }
  if (tell) tellMonitor(target);
}

void CFFOAgent::schedulerTellsFFOtheCurrentIP(int32_t channel) {
  bool tell = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    ztLog(level(), nullptr, nullptr, u"CFFOAgent:schedulerTellsFFOtheCurrentIP  old=%d new=%d", currentIp_, channel);
    state_ = FFOSwitchState::eIdle;
    if (validChannel(currentIp_)) {
      FFOChannelRecord& left = channels_[static_cast<size_t>(currentIp_)];
      // The session left an address soon after fast failover had moved it there.
      if (left.lastFfoSuccess > 0 && agentNow() - left.lastFfoSuccess < kTroubleSeconds) ++left.troubleCount;
    }
    tell = updateCurrentIp(channel);
  }
  if (tell) tellMonitor(channel);
}

void CFFOAgent::reconnectFailed(int32_t step, const ZTResult& result, bool mcsResponse) {
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    ztLog(level(), nullptr, nullptr, u"CFFOAgent: reconnect FAILURE  [from %d? to %d] ", currentIp_, targetIp_);
    result.log(ZTLogLevel::eError, u"CFFOAgent:switch FAILED at step %d  [from %d? to %d] ", step, currentIp_,
               targetIp_);
    resetSwitch();
  }
  if (mcsResponse) giveup();
}

void CFFOAgent::giveup() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  state_ = FFOSwitchState::eGaveUp;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CFFOAgent::giveup - no more FFO because of MCS response");
}

bool CFFOAgent::updateCurrentIp(int32_t channel) {
  currentIp_ = channel;
  if (validChannel(channel)) {
    const int64_t now = agentNow();
    FFOChannelRecord& record = channels_[static_cast<size_t>(channel)];
    record.lastBecameCurrent = now;
    lastConnectTime_ = now;
    ++record.timesCurrentCount;
  }
  refusalLogged_ = 0;
  return monitor_ != nullptr;
}

bool CFFOAgent::reporting() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return reporting_;
}

void CFFOAgent::tellMonitor(int32_t channel) {
  if (!monitor_) return;
  monitor_->setCurrentChannel(channel);
  if (reporting())
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CFFOAgent:_updateCurrentIp. tell lower FFO that now using %d",
          channel);
}

void CFFOAgent::logStatDB() {
  if (!reporting()) {
    // A caller's mistake: reported, and nothing is written.
    ztAssertFailed(u"CFFOAgent::logStatDB without reporting", ZT_LOC);
    return;
  }
  if (!monitor_) return;
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr, u"%s", u"FFO: logStatDB");
  FFOStatistics s;
  monitor_->getStatistics(s);
  const int32_t values[] = {s._switchCount,      s._secondsCurrentIsBest, s._secondsTotal,     s._secondsActive[0],
                            s._secondsActive[1], s._secondsActive[2],     s._secondsActive[3], s._secondsActive[4],
                            s.currentRttMs,      s.currentChannel};
  const ZTResult r = writeStatRow(kStatFormat, kStatTypeUsage, values, 10);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eDebug, r, ZT_HERE);
}

FFOSwitchState CFFOAgent::state() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return state_;
}

int32_t CFFOAgent::currentIp() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return currentIp_;
}

int32_t CFFOAgent::tokens() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return tokens_;
}

std::vector<FFOChannelRecord> CFFOAgent::channels() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return channels_;
}

}  // namespace comm::dodiv
