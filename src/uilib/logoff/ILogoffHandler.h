// What the owner of a log-off monitor hears when the user's session ends. Both calls come on the
// monitor's thread while the end of the session is held back; the owner answers through
// IProcessExitHandler::onProcessReadyToExit once it has finished its work.
#pragma once

class ILogoffHandler {
 public:
  virtual ~ILogoffHandler() = default;
  virtual void onLoggingOff() = 0;
  virtual void onShuttingDown() = 0;
};
