// The mains of the process roles. Each executable in apps/ calls one of the exported entries of
// the combined library, which call these; the answer is the process's exit code.
#pragma once

#include <string>

#include "runtime/core/ZTResult.h"

class CPluginApplication;

int tvqCommMain();
int tvqSystemMain();
int tvqUserMain();
int tvqUserMediumMain();
int tvqUserHighMain();
int tvqHostMain();
int tvqServiceMain();

// Registers the feature plug-ins of the system-side customer process (Chat, MONITORING and
// SESSIONCONTROLCUSTOMER) with its application.
void registerSystemFeaturePlugins(CPluginApplication& application);

// Registers the feature plug-ins that the user's process hosts beside CLIPBOARD: UICUSTOMER, the
// launcher's UI UICUSTOMERLAUNCHER and the viewer "View" that its screen-sharing view drives.
void registerUserFeaturePlugins(CPluginApplication& application);

// Registers the feature plug-ins of the user's medium process with its application; the high
// process, which takes that work over once elevated, hosts the same.
void registerUserMediumPlugins(CPluginApplication& application);

// The file the comm process's log went to, in its Linux form; empty when none was opened.
std::string tvqCommLogPath();

// The launcher's restore of the boot configuration after a start in safe mode, run by the system
// process for "-restore_boot" (Boot::restore: 2020 when there is no backup to put back).
ZTResult launcherRestoreBootConfiguration();
