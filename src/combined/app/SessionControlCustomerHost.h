// The plug-in "SESSIONCONTROLCUSTOMER" of the system-side customer process: the customer's
// session-control plug-in behind ISessionControlCustomer, reaching the customer UI, the clipboard,
// chat, file transfer, diagnostics, the screen-sharing host and viewer and the activity subjects
// through their inter-process bindings.
#pragma once

#include <memory>

#include "processes/plugins/IPluginFactory.h"
#include "sessioncontrol/customer/CustomerPorts.h"
#include "sessioncontrol/plugin/FeaturePluginPorts.h"

// The plug-in's ways to its neighbours: each finds the plug-in by name through the plug-in provider
// (this process's host first) and wraps the interface it answers.
std::shared_ptr<IFeaturePlugins> makeFeaturePluginPorts();
std::shared_ptr<ICustomerPlugins> makeCustomerPluginPorts();

// The platform facts the plug-in reads in this process: the machine policy values, the launcher's
// per-user "InactivityTimeout" preference and its password-privacy store, the stored SRP
// credentials and the random source.
CustomerPlatform makeCustomerPlatform();

// Makes the session-control core create the end-to-end security coordinator of each join, then
// answers the factory (flags 3: tracked, holds an application reference).
std::shared_ptr<IPluginFactory> makeSessionControlCustomerPluginFactory();
