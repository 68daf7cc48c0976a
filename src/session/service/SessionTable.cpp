/*
 * Owns the live sessions in a hash map and passes each removed one, wrapped in a clean-up action,
 * to the scheduling service as a timed task. Adding announces first and stores only on success,
 * while removing takes the entry out first and then schedules. Both reach the scheduler through
 * post, which looks it up from the current service factory on each call and answers
 * eNotInitialized when there is none.
 */
#include "session/service/SessionTable.h"

#include <new>

#include "comm/io/schedule/IoTasks.h"
#include "comm/schedule/SchedulingService.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "crypto/primitives/ZTRng.h"

namespace comm::session::service {

namespace {

constexpr int64_t kNoRandomDelayMillis = 10000;

// Destroys one removed session when its timed task comes due.
class CleanupAction : public ::comm::schedule::timed::ITimedTask::IAction {
 public:
  explicit CleanupAction(std::unique_ptr<IBaseSession> session) : session_(std::move(session)) {}
  int32_t actionType() const override { return ::comm::schedule::timed::ActionType::eCleanup; }
  // The reset destroys the session inside the task run. A second run finds an empty pointer and
  // does nothing.
  ZTResult execute() override {
    session_.reset();
    return ZTError::eNoError;
  }

 private:
  std::unique_ptr<IBaseSession> session_;
};

ZTResult post(const std::shared_ptr<::comm::schedule::ITask>& task) {
  IServiceFactory* factory = currentServiceFactory();
  ::comm::schedule::SchedulingService* service = factory ? factory->schedulingService() : nullptr;
  if (!service) return ZTError::eNotInitialized;
  return service->schedule(task);
}

ZTResult announce(int64_t id, int32_t mode) {
  auto task = std::shared_ptr<::comm::schedule::ITask>(
      new (std::nothrow) io::schedule::PullTask(id, mode, static_cast<int32_t>(SessionTable::kPullPriority)));
  if (!task) return ZTError::eNoMemory;
  return post(task);
}

bool runtimeRandom(uint32_t& value) {
  std::shared_ptr<ZTRng> rng;
  return !ZTRng::create(rng).isError() && rng && !rng->getUInt32(value).isError();
}

}  // namespace

SessionTable::SessionTable(AdjustedTime* clock, RandomSource random)
    : clock_(clock ? clock : &AdjustedTime::instance()), random_(random ? std::move(random) : runtimeRandom) {}

SessionTable::~SessionTable() = default;

ZTResult SessionTable::find(int64_t id, IBaseSession*& out) const {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return ZTError::eNotFound;
  out = it->second.get();
  return ZTError::eNoError;
}

ZTResult SessionTable::add(std::unique_ptr<IBaseSession> session) {
  if (!session) return ZTError::eNullPointer;
  const int64_t id = session->sessionId();
  if (contains(id)) return ZTError::eExists;
  // The announcement comes before the insert, so when it fails the map is unchanged and the
  // session is destroyed with the parameter.
  ZTResult r = announce(id, io::schedule::IoMode::eMonitor);
  if (r.isError()) return r;
  sessions_.emplace(id, std::move(session));
  return ZTError::eNoError;
}

int64_t SessionTable::cleanupDelay() {
  uint32_t value = 0;
  // The remainder stays within 0 to 9,999: a random 4,294,967,295 gives 7,295 ms. The fallback of
  // 10,000 lies just above that range.
  return random_(value) ? static_cast<int64_t>(value % 10000) : kNoRandomDelayMillis;
}

ZTResult SessionTable::remove(int64_t id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return ZTError::eNotFound;
  const int64_t now = clock_->now(TimeUnit::eMilliseconds);
  // Negative ids are removed like others but not remembered. With 100 entries present, the oldest
  // goes first, so the list stays at 100.
  if (id >= 0) {
    while (recent_.size() >= capacity_) recent_.pop_front();
    recent_.emplace_back(now, id);
  }
  // The session is moved out before the erase, which would otherwise destroy it on the spot.
  std::unique_ptr<IBaseSession> session = std::move(it->second);
  sessions_.erase(it);

  ZTResult first = ZTError::eNoError;
  auto action = std::shared_ptr<CleanupAction>(new (std::nothrow) CleanupAction(std::move(session)));
  std::shared_ptr<::comm::schedule::timed::ITimedTask> task;
  ZTResult r = action ? ::comm::schedule::timed::createTimedTask(action, now + cleanupDelay(), task) : ZTResult(ZTError::eNoMemory);
  if (!r.isError()) r = post(task);
  if (r.isError()) first = r;
  // This goes out even when the clean-up could not be scheduled; first keeps the earlier error.
  r = announce(id, io::schedule::IoMode::eUnmonitor);
  if (r.isError() && !first.isError()) first = r;
  return first;
}

}  // namespace comm::session::service
