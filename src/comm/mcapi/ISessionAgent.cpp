#include "comm/mcapi/ISessionAgent.h"

namespace comm {

namespace {
thread_local ISessionAgent* tAgent = nullptr;
}

ISessionAgent* getThreadSessionAgent() { return tAgent; }
void setThreadSessionAgent(ISessionAgent* agent) { tAgent = agent; }

}  // namespace comm
