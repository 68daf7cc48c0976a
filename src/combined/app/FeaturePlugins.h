// The feature plug-ins that the customer processes host, each with its factory.
#pragma once

#include <memory>

#include "processes/plugins/IPluginFactory.h"

// "Chat", in the system-side customer process.
std::shared_ptr<IPluginFactory> makeChatPluginFactory();
// "CLIPBOARD", in the user's process: the one that reaches the user's clipboard.
std::shared_ptr<IPluginFactory> makeClipboardPluginFactory();
// "FILETRANSFER", in the user's medium process (or the high one that took its work over).
std::shared_ptr<IPluginFactory> makeFileTransferPluginFactory();
// "UICUSTOMER", the session UI, in the user's process.
std::shared_ptr<IPluginFactory> makeUICustomerPluginFactory();
// "UICUSTOMERLAUNCHER", the launcher's UI (tray and dialogs), beside it.
std::shared_ptr<IPluginFactory> makeUICustomerLauncherPluginFactory();
// "View", the screen-sharing viewer, beside it.
std::shared_ptr<IPluginFactory> makeViewPluginFactory();
// "DIAGNOSTICS", in the user's medium process beside "FILETRANSFER".
std::shared_ptr<IPluginFactory> makeDiagnosticsPluginFactory();
// "MONITORING", in the system-side customer process beside "Chat".
inline constexpr const char16_t* kMonitoringPluginName = u"MONITORING";
std::shared_ptr<IPluginFactory> makeMonitoringPluginFactory();
