/*
 * Times the passes of a loop, sorts them into idle and non-idle, and logs averages together with
 * authentication request counts and group sizes. A pass runs from beginIteration to endIteration
 * and counts as non-idle if markReceived was called in between. maybeLog belongs between passes,
 * and finish closes the run. The timing and counting calls do not look at the switch themselves;
 * only maybeLog and finish do.
 */
#include "e2esec/auth/ScalabilityStats.h"

#include <array>
#include <memory>

#include "e2esec/E2ESecSupport.h"
#include "e2esec/auth/MSA.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResultCodes.h"
#include "runtime/core/ZTString.h"
#include "runtime/registry/ZTClearEntry.h"

namespace e2esec {

namespace {

constexpr const char16_t* kStatsTag = u"*# e2eauthStats";
constexpr uint64_t kEntryIntervalMs = 1000;

// File time counts 100-nanosecond units, so dividing by 10000 gives milliseconds. This wall clock
// only spaces the entries; durations use the monotonic clock.
uint64_t nowMs() { return (pal::systemFileTime() - pal::kFileTimeUnixEpoch) / 10000; }
double millis(uint64_t us) { return static_cast<double>(us) / 1000.0; }
// -1 marks a figure without samples and avoids a division by zero; 3000 microseconds over 2 passes
// give 1.5 ms.
double average(uint64_t us, uint32_t count) { return count == 0 ? -1.0 : millis(us) / count; }

// Passes the tag as the first argument, so every format given here has to start with its own %s.
void info(const char16_t* format, auto... args) {
  ztLog(ZTLogLevel::eInfo, kStatsTag, kLogCategory, format, kStatsTag, args...);
}

// A missing entry, a failed read or any text other than "true" in whatever case means off.
bool switchedOn() {
  std::unique_ptr<ZTRegistryEntry> entry(ztNewClearEntry(u"Software/Orvane/Marrowin"));
  ZTString value;
  if (!entry || entry->readString(u"LogE2EAuthScalabilityStats", value, u"").isError()) return false;
  return value.compareNoCase(u"true").getCode() == ZTStatus::eEqualTo;
}

}  // namespace

void ScalabilityStats::init(const std::shared_ptr<MSA>& adaptor) {
  if (!adaptor)
    ztLog(ZTLogLevel::eError, kStatsTag, kLogCategory, u"%s - MSession Adapter is NULL %s", kStatsTag,
          u"ScalabilityStats::init()");
  adaptor_ = adaptor;
  // Counting from now puts the first entry more than a second after init.
  lastEntryMs_ = nowMs();
  enabled_ = switchedOn();
  info(enabled_ ? u"%s E2EAuthScalability logging is enabled." : u"%s E2EAuthScalability logging is disabled.");
}

void ScalabilityStats::beginIteration() {
  inIteration_ = true;
  received_ = false;
  iterationStartUs_ = pal::monotonicMicros();
}

void ScalabilityStats::beginReceive() { receiveStartUs_ = pal::monotonicMicros(); }

void ScalabilityStats::logReceiveTime() const {
  info(u"%s - Iter %u. Handle recv time %f ms.", iteration_, millis(pal::monotonicMicros() - receiveStartUs_));
}

void ScalabilityStats::endIteration() {
  inIteration_ = false;
  const uint64_t elapsed = pal::monotonicMicros() - iterationStartUs_;
  ++iterations_;
  // Raised before the line below is logged, so the first pass shows as 0 in logReceiveTime and as
  // 1 here.
  ++iteration_;
  if (!received_) {
    idleUs_ += elapsed;
    return;
  }
  ++nonIdleIterations_;
  nonIdleUs_ += elapsed;
  received_ = false;
  info(u"%s - Iter %u. Received something. Time %f ms ", iteration_, millis(elapsed));
}

void ScalabilityStats::countAuthRequest(bool redirected, uint32_t existingConnections) {
  ++authRequests_;
  if (redirected) ++redirected_;
  info(u"%s - Iter %u. NumAuthReq %u, NumRedirected %u, and NumExistingConnections %u.", iteration_, authRequests_,
       redirected_, existingConnections);
}

void ScalabilityStats::maybeLog() {
  if (!enabled_) return;
  const uint64_t now = nowMs();
  // The difference is unsigned: if the wall clock is set back it wraps to a huge value, and an
  // entry is written at once.
  if (now - lastEntryMs_ <= kEntryIntervalMs) return;
  writeEntry();
  lastEntryMs_ = now;
}

void ScalabilityStats::finish() {
  // Closing the open pass first gets its time into the last entry and keeps writeEntry from
  // logging its error.
  if (inIteration_) endIteration();
  if (enabled_) writeEntry();
  iteration_ = 0;
  authRequests_ = 0;
  redirected_ = 0;
}

void ScalabilityStats::writeEntry() {
  if (inIteration_)
    ztLog(ZTLogLevel::eError, kStatsTag, kLogCategory, u"%s - Should not log until the iteration is complete %s",
          kStatsTag, u"ScalabilityStats::writeEntry()");
  if (iterations_ > 0) {
    const uint32_t idle = iterations_ - nonIdleIterations_;
    info(u"%s - Iter %u. Since last log entry: (Idle %u, Nonidle %u, Tot %u). Avg time: (Idle %f, Nonidle %f, All %f)",
         iteration_, idle, nonIdleIterations_, iterations_, average(idleUs_, idle),
         average(nonIdleUs_, nonIdleIterations_), average(idleUs_ + nonIdleUs_, iterations_));
  } else {
    info(u"%s - Iteration %u. No iter since last log entry.", iteration_);
  }
  logGroupSizes();
  // Only the per-entry figures restart here; iteration_ and the request counts run on until
  // finish.
  iterations_ = 0;
  nonIdleIterations_ = 0;
  idleUs_ = 0;
  nonIdleUs_ = 0;
}

void ScalabilityStats::logGroupSizes() const {
  const std::shared_ptr<GrpUtil> groups = adaptor_ ? adaptor_->getGrpUtil() : nullptr;
  if (!groups) return;
  // The order has to match the labels in the format string below.
  constexpr std::array<int32_t, 4> kShown = {kGroupAuthenticated, kGroupAuthenticators, kGroupAuthCompleted,
                                             kGroupAllParticipants};
  std::array<int32_t, 4> sizes{};
  for (size_t i = 0; i < kShown.size(); ++i) {
    comm::session::IdSet members;
    // One failed read drops the whole line, so no partly filled sizes are logged.
    if (groups->getMembers(kShown[i], members).isError()) return;
    sizes[i] = static_cast<int32_t>(members.size());
  }
  info(u"%s - NumAuthenticated =<%d> NumAuthenticators=<%d> NumAuthVol =<%d> NumParticipants=<%d>", sizes[0], sizes[1],
       sizes[2], sizes[3]);
}

}  // namespace e2esec
