// IMonitorListener: a session's face towards its agent's monitor task, which runs every 50 ms on
// the agent thread and reports connection changes, the end of the session and fatal errors.
// Local to the comm process.
#pragma once

#include <cstdint>

namespace comm::mcapi {

class IMonitorListener {
 public:
  virtual bool isConnected() = 0;
  virtual ~IMonitorListener() = default;
  // Only the first call is reported.
  virtual void fatalError(int32_t code) = 0;
  // Reported every time.
  virtual void sessionEnded(int32_t value) = 0;
  // 1 good, 0 bad.
  virtual void connectionStatus(int32_t status) = 0;
  virtual void endpointSecurity(int32_t participantId) = 0;
};

}  // namespace comm::mcapi
