// Told by a process that it has finished what it had to do before it may be ended.
#pragma once

class IProcessExitHandler {
 public:
  virtual ~IProcessExitHandler() = default;
  // Any thread may call it.
  virtual void onProcessReadyToExit() = 0;
};
