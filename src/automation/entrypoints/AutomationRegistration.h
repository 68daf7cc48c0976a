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
// plug-in's file-transfer UI), found anew for each command. The entry point hears the UI's
// events through `events` (fileTransferEventsFor): every session UI made after
// sessionFileTransferEntryPoint starts with it, and a UI that a command finds is given it too
// (once).
class IFileTransferUI;
class IFileTransferUIEventObserver;
using FileTransferUIFinder = std::function<ZTResult(std::shared_ptr<IFileTransferUI>& ui)>;
FileTransferUIFinder processFileTransferUI();
// Whether an agent may ask about the transfers; events heard while it says no are dropped, so a
// run without automation collects nothing. None: always.
using FileTransferFollowing = std::function<bool()>;
// Hands the UI's events to the entry point while it lives (it is held weakly).
std::shared_ptr<IFileTransferUIEventObserver> fileTransferEventsFor(
    const std::shared_ptr<CFileTransferCustomerEntryPoint>& entryPoint, FileTransferFollowing following = nullptr);
std::shared_ptr<IFileTransferSurface> processFileTransferSurface(std::shared_ptr<IFileTransferUIEventObserver> events,
                                                                 FileTransferUIFinder finder = processFileTransferUI());
// The user process's file-transfer entry point on the session UI, following every session's
// transfers from the session's start (stopAutomation ends that).
std::shared_ptr<CFileTransferCustomerEntryPoint> sessionFileTransferEntryPoint(
    FileTransferUIFinder finder = processFileTransferUI(), FileTransferFollowing following = nullptr);
