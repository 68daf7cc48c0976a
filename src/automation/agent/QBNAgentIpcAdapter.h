// The serving side of an automation agent: makes a local IQBNAgent reachable from other
// processes. What it serves is the agent with two duties of its own: it answers rpcSign with
// the private key of this process's protected store (the agent is not asked, and only the
// challenge's 80 bytes are signed), and it keeps every entry point registered through it alive,
// by addressee, until it is unregistered or its process goes.
#pragma once

#include <memory>

#include "automation/agent/QBNAgentIpc.h"

// The strict order of addressees: application, then module (signed); then implementationId,
// instanceId, sessionId, objectId, layer, sublayerId, each absent before present and compared
// unsigned, except layer (signed).
struct QBNAddresseeLess {
  bool operator()(const Addressee& a, const Addressee& b) const;
};

class QBNAgentIpcAdapter {
 public:
  // The object to hand to other processes for `agent` (2021 for none).
  static ZTResult serve(const std::shared_ptr<IQBNAgent>& agent, std::shared_ptr<IQBNAgent>& served);
  // A new adapter around `agent` with one reference, the caller's, in `out`.
  static ZTResult createInstance(const std::shared_ptr<IQBNAgent>& agent, pal::IUnknown** out);
  // How many entry points this process keeps for other processes.
  static size_t retainedEntryPoints();
};
