// The bodies of the multicast binding tests' child programs, in one library (tvq_ipc_mcast_children)
// so that the bindings are compiled once for all of them and for other modules' children that take
// the session provider. Each answers what its program's main does.
#pragma once

#include <memory>

#include "session/mcapi/IMSessionProvider.h"

namespace mcastchild {

// The session provider of the comm process serving its services manager as CLSID (its proxy,
// with the bindings registered in this process), or null.
std::shared_ptr<comm::mcapi::IMSessionProvider> sessionProviderServedAs(const char* clsidText);

// tvq_ipc_mcast_child: a stand-in session provider.
int serveFakeProvider(int argc, char** argv);
// tvq_ipc_mcast_real_child: the session API's provider, its sessions on 127.0.0.1 only.
int serveSessionApiProvider(int argc, char** argv);
// tvq_ipc_mcast_plugin_child: the second plug-in process of the three-process test.
int runPlugIn(int argc, char** argv);

}  // namespace mcastchild
