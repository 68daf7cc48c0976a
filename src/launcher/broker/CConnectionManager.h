// CConnectionManager: owner of the process's RPC manager client, through which every broker call
// goes on gateway context 0.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"

class IRpcManager;

class CConnectionManager {
 public:
  // The client, or eNotInitialized while none is set.
  static ZTResult getRpcManager(std::shared_ptr<IRpcManager>& out);
  // Null drops the client.
  static void setRpcManager(std::shared_ptr<IRpcManager> manager);
};
