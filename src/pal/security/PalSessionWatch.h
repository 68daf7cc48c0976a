// Session watch: user sessions coming and going, reported as the session changes a service gets
// (WTS_SESSION_LOGON_ for a new session, WTS_SESSION_LOGOFF_ for one that ended).
//
// The sessions come from a source: logind's, through sd_login_monitor ("session" category), or a
// test's fake. Session ids are those of the session provider (PalSecurity.h): logind's numeric
// session names; others (greeter sessions such as "c1") are not user sessions and are left out.
// The sessions present when the watch starts are not reported.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pal {

class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // The ids of the sessions there are now, in any order.
  virtual bool currentSessions(std::vector<uint32_t>& ids) = 0;
  // Waits up to `timeoutMs` for a change of the sessions; false when none came. May answer true
  // for a change that turns out to be none.
  virtual bool waitForChange(uint32_t timeoutMs) = 0;
  // Ends a waitForChange at once (from another thread).
  virtual void wake() = 0;
};

// logind's sessions; null where logind does not run.
std::shared_ptr<SessionSource> makeLogindSessionSource();

// A source whose sessions a test sets.
class FakeSessionSource final : public SessionSource {
 public:
  void setSessions(std::vector<uint32_t> ids);
  bool currentSessions(std::vector<uint32_t>& ids) override;
  bool waitForChange(uint32_t timeoutMs) override;
  void wake() override;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<uint32_t> ids_;
  uint64_t version_ = 0;
  uint64_t seen_ = 0;
  bool woken_ = false;
};

// The process's source: the installed one, else logind's (null without logind). Null goes back to
// the automatic choice.
void setSessionSource(std::shared_ptr<SessionSource> source);
std::shared_ptr<SessionSource> sessionSource();

using SessionChangeSink = std::function<void(uint32_t eventType, uint32_t sessionId)>;

// Watches `source` on a thread of its own and calls `sink` there, once per session that came or
// went. Stopping (or destroying) waits for a sink call under way.
class SessionWatch {
 public:
  SessionWatch(std::shared_ptr<SessionSource> source, SessionChangeSink sink);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;
  void stop();

 private:
  void run(std::vector<uint32_t> known);

  std::shared_ptr<SessionSource> source_;
  SessionChangeSink sink_;
  std::mutex stopLock_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pal
