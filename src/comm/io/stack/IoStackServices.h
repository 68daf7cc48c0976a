// What the io stack and its socket adaptor need of their agent: the scheduling service that
// takes their timed tasks, the clock those tasks' due times read (milliseconds) and the agent's
// io stack registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "comm/schedule/ITask.h"

namespace comm::io::stack {

class IoStackRegistry;

struct IoStackServices {
  std::function<ZTResult(const std::shared_ptr<comm::schedule::ITask>&)> schedule;
  // Empty: the process clock (a test injects its own).
  std::function<int64_t()> nowMillis;
  IoStackRegistry* registry = nullptr;
};

}  // namespace comm::io::stack
