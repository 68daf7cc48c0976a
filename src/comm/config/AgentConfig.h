// The configuration records a session agent's own parts use (all integers 32-bit).
#pragma once

#include <cstdint>

#include "comm/config/IConfigRecord.h"

namespace comm::config {

// agent/scheduling/service.
struct SchedulingServiceConfig : IConfigRecord {
  bool io = true;  // whether the scheduling service builds the io schedules
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

// agent/scheduling/scheduler: milliseconds per schedule per iteration, and of waiting after an
// idle iteration (the configuration builder sets 4).
struct SchedulerConfig : IConfigRecord {
  int32_t budget = 10;
  int32_t idle = 1;
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

// agent/thread. With allocateQueueId the agent takes a fresh queue id instead of queueId (0: no
// queue); the flag is not described.
struct ThreadConfig : IConfigRecord {
  int32_t priority = 3;
  int32_t queueId = 0;
  bool allocateQueueId = false;
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

}  // namespace comm::config
