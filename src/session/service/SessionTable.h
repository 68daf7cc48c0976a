// SessionTable: an agent's live sessions by 64-bit id, and the ids removed lately. The table owns
// its sessions. Removing one takes it out at once but destroys it on the agent's scheduling
// thread between 0 and 9,999 ms later, so work still queued for it can finish. Adding and removing
// announce the session to the io scheduling with a pull task (monitor / unmonitor, priority 7).
// Used from the agent's threads only; not locked.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "comm/mcapi/AdjustedTime.h"
#include "session/service/IServiceFactory.h"

namespace comm::session::service {

class ISessionTable {
 public:
  virtual ~ISessionTable() = default;
  virtual ZTResult init() = 0;
  virtual bool contains(int64_t id) const = 0;
  // 2008 for an unknown id.
  virtual ZTResult find(int64_t id, IBaseSession*& out) const = 0;
  // Takes the session: 2002 null, 2009 an id already present (the first session stays and the
  // new one is destroyed), else the scheduling service's answer to the announcement.
  virtual ZTResult add(std::unique_ptr<IBaseSession> session) = 0;
  // 2008 unknown; else the first failure of scheduling the clean-up and the announcement.
  virtual ZTResult remove(int64_t id) = 0;
};

class SessionTable : public ISessionTable {
 public:
  // (removal time in ms of the comm clock, session id), oldest first.
  using Removal = std::pair<int64_t, int64_t>;
  // The delay source answers a 32-bit random value; false when it has none (the delay is then
  // 10,000 ms). Null: the runtime's random generator.
  using RandomSource = std::function<bool(uint32_t&)>;
  static constexpr size_t kRecentCapacity = 100;
  static constexpr int64_t kPullPriority = 7;

  explicit SessionTable(AdjustedTime* clock = nullptr, RandomSource random = nullptr);
  ~SessionTable() override;
  ZTResult init() override { return ZTError::eNoError; }
  bool contains(int64_t id) const override { return sessions_.count(id) != 0; }
  ZTResult find(int64_t id, IBaseSession*& out) const override;
  ZTResult add(std::unique_ptr<IBaseSession> session) override;
  ZTResult remove(int64_t id) override;

  const std::deque<Removal>& getRecentlyRemoved() const { return recent_; }
  size_t size() const { return sessions_.size(); }

 private:
  int64_t cleanupDelay();

  std::unordered_map<int64_t, std::unique_ptr<IBaseSession>> sessions_;
  std::deque<Removal> recent_;
  size_t capacity_ = kRecentCapacity;
  AdjustedTime* clock_;
  RandomSource random_;
};

}  // namespace comm::session::service
