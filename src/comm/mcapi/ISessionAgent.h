// What the comm core asks of a session agent, and the agent registered for the calling thread
// (an agent's scheduling thread registers its agent before it runs).
#pragma once

namespace comm {

namespace queue {
class QueueDispatcher;
}
namespace schedule {
class SchedulingService;
}

class ISessionAgent {
 public:
  virtual ~ISessionAgent() = default;
  virtual queue::QueueDispatcher* queueDispatcher() = 0;
  virtual schedule::SchedulingService* schedulingService() = 0;
};

// Null when the calling thread has no agent.
ISessionAgent* getThreadSessionAgent();
void setThreadSessionAgent(ISessionAgent* agent);

}  // namespace comm
