// The plug-in "SESSIONCONTROLCUSTOMER" of the system-side customer process: the customer's
// session-control plug-in behind ISessionControlCustomer, reaching the customer UI, the clipboard,
// chat, file transfer and diagnostics through their inter-process bindings. The Host and View
// plug-ins are not reachable from this process yet: starting them answers 2008.
#pragma once

#include <memory>

#include "processes/plugins/IPluginFactory.h"

// Makes the session-control core create the end-to-end security coordinator of each join, then
// answers the factory (flags 3: tracked, holds an application reference).
std::shared_ptr<IPluginFactory> makeSessionControlCustomerPluginFactory();
