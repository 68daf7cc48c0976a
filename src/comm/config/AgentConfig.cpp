#include "comm/config/AgentConfig.h"

namespace comm::config {

void addConfigPair(DescribePairs& pairs, const char16_t* key, int64_t value) {
  pairs.emplace_back(ZTString(key), ZTString(value, 10));
}

void addConfigFlag(DescribePairs& pairs, const char16_t* key, bool value) {
  pairs.emplace_back(ZTString(key), ZTString(value ? u"1" : u"0"));
}

void SchedulingServiceConfig::describe(DescribePairs& pairs, const DescribeOptions&) const {
  addConfigFlag(pairs, u"io", io);
}

void SchedulerConfig::describe(DescribePairs& pairs, const DescribeOptions&) const {
  addConfigPair(pairs, u"budget", budget);
  addConfigPair(pairs, u"idle", idle);
}

void ThreadConfig::describe(DescribePairs& pairs, const DescribeOptions&) const {
  addConfigPair(pairs, u"priority", priority);
  addConfigPair(pairs, u"queueId", queueId);
}

}  // namespace comm::config
