#include "launcher/broker/CConnectionManager.h"

#include <mutex>

#include "ipc/session/rpc/RpcManagerIpc.h"

namespace {

std::mutex gMutex;
std::shared_ptr<IRpcManager> gManager;

}  // namespace

ZTResult CConnectionManager::getRpcManager(std::shared_ptr<IRpcManager>& out) {
  std::lock_guard<std::mutex> lock(gMutex);
  out = gManager;
  if (!out) return ztErrorAt(ZTError::eNotInitialized, u"no RPC manager client", ZT_HERE);
  return ZTError::eNoError;
}

void CConnectionManager::setRpcManager(std::shared_ptr<IRpcManager> manager) {
  std::lock_guard<std::mutex> lock(gMutex);
  gManager = std::move(manager);
}
