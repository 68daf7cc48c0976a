// Names the thread that serves an incoming inter-process call, for the duration of the call.
#pragma once

#include <cstdint>

class RpcThreadName {
 public:
  // Turns on the process-wide first-chance suppression (left on afterwards: other calls may be
  // running) and gives the thread the log context "<name>_<COM thread number>".
  explicit RpcThreadName(const char16_t* name);
  // The reserved call-context pair of an operation; it carries nothing the stub uses.
  RpcThreadName(const char16_t* name, int32_t context1, int32_t context2);
  // Clears the thread's log context.
  ~RpcThreadName();
  RpcThreadName(const RpcThreadName&) = delete;
  RpcThreadName& operator=(const RpcThreadName&) = delete;
};
