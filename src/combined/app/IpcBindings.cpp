// Every process of the library marshals the same interfaces: including the bindings here makes
// their marshalers and factories register themselves when the library loads.
#include "ipc/core/AuthenticationServiceIpc.h"
#include "ipc/core/ConnSpecMonitorListenerIpc.h"
#include "ipc/core/INetIpc.h"
#include "ipc/core/LoggingIpc.h"
#include "ipc/core/PluginControlIpc.h"
#include "ipc/core/PluginIpc.h"
#include "ipc/core/ServicesManagerIpc.h"
#include "ipc/session/rpc/RpcManagerIpc.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
