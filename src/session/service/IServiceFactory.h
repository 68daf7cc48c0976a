// What a session agent shares with its sessions, and how deep components reach it: while an
// agent's code runs on a thread, the agent's service factory is that thread's current one, so a
// join handler or a quantum action finds the scheduling service and the session table without
// being handed them.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

namespace comm::schedule {
class SchedulingService;
}

namespace comm::session {

// A live session of an agent, owned by the agent's session table.
class IBaseSession {
 public:
  virtual ~IBaseSession() = default;
  virtual int64_t sessionId() const = 0;
  // One quantum of the session's work, on the agent's scheduling thread.
  virtual ZTResult runQuantum() = 0;
};

namespace service {

class ISessionTable;

class IServiceFactory {
 public:
  virtual ~IServiceFactory() = default;
  virtual ::comm::schedule::SchedulingService* schedulingService() = 0;
  virtual ISessionTable* sessionTable() = 0;
};

// Null when the calling thread runs no agent's code.
IServiceFactory* currentServiceFactory();
void setCurrentServiceFactory(IServiceFactory* factory);

// Makes a factory the thread's current one for a scope and restores the previous one.
class CurrentServiceFactoryScope {
 public:
  explicit CurrentServiceFactoryScope(IServiceFactory* factory) : previous_(currentServiceFactory()) {
    setCurrentServiceFactory(factory);
  }
  ~CurrentServiceFactoryScope() { setCurrentServiceFactory(previous_); }
  CurrentServiceFactoryScope(const CurrentServiceFactoryScope&) = delete;
  CurrentServiceFactoryScope& operator=(const CurrentServiceFactoryScope&) = delete;

 private:
  IServiceFactory* previous_;
};

}  // namespace service
}  // namespace comm::session
