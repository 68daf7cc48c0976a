// What a process of this program hands the automation agent. Each call adds the process's entry
// points to its entry-point factory, lets the factory find the agent through the provider, and
// starts it on the process's plug-in host: when the named plug-in is created the entry points are
// registered with the agent, when it is released they are unregistered.
#pragma once

#include <functional>
#include <memory>

#include "automation/entrypoints/CFileTransferCustomerEntryPoint.h"
#include "automation/entrypoints/EntryPointFactory.h"

class CPluginHost;
class IFileTransferAutomation;

// Stops the registration started here (the host it listens to must still exist); nothing when
// none was started.
void stopAutomation();

// The system process: the launcher's build-number entry point, with "LAUNCHERCUSTOMER".
std::shared_ptr<EntryPointFactory> registerSystemAutomation(CPluginHost& host);
// The user process: the launcher-UI, chat and file-transfer entry points, in that order, with
// "UICUSTOMERLAUNCHER".
std::shared_ptr<EntryPointFactory> registerUserAutomation(CPluginHost& host);

namespace customerui {
struct CustomerPresets;
struct UnattendedSetupPresets;
}
// The user process's preset source: the agent's customer configuration (for the launcher UI's
// addressee), when presets are allowed for it.
bool customerPresetsFromAgent(customerui::CustomerPresets& presets);
// The same for the agent's unattended-setup and unattended session-request configurations.
bool unattendedSetupPresetsFromAgent(customerui::UnattendedSetupPresets& presets);
bool sessionRequestPresetFromAgent(bool& approve);
// The file-transfer questions' answers from the agent's configuration for the file-transfer
// addressee, under the same rule.
std::shared_ptr<IFileTransferAutomation> agentFileTransferAutomation();

// The file-transfer entry point's hold on the session UI of this process (the UICUSTOMER
// plug-in's file-transfer UI), found anew for each command; the entry point hears the UI's
// events from the first command on that finds it.
class IFileTransferUI;
using FileTransferUIFinder = std::function<ZTResult(std::shared_ptr<IFileTransferUI>& ui)>;
FileTransferUIFinder processFileTransferUI();
std::shared_ptr<IFileTransferSurface> processFileTransferSurface(
    const std::shared_ptr<CFileTransferCustomerEntryPoint>& entryPoint, FileTransferUIFinder finder = processFileTransferUI());
