// IWindowsShutDownListener: what the shutdown monitor's window tells its owner. The calls come on
// the monitor's thread, which answers the end of the session only when they return.
#pragma once

class IWindowsShutDownListener {
 public:
  virtual void onLoggingOff() = 0;
  virtual void onShuttingDown() = 0;
  virtual void onLogon() = 0;

 protected:
  ~IWindowsShutDownListener() = default;
};
