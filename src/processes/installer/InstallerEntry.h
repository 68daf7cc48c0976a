// The entry of the installer, the admin installer and the uninstaller: one function behind the
// three executables. It merges the options file, loads the resource library, opens the log, runs
// the installer's steps and turns the result into the exit code (InstallerCustomer.h lists the
// codes). "/DeleteExeAndDeleteSelf <record>" runs the self-delete helper instead (SelfDelete.h);
// "--help" or "-h" prints the usage.
#pragma once

#include <memory>

#include "processes/installer/IInstallerSystem.h"
#include "processes/installer/IInstallerUi.h"
#include "runtime/core/ZTString.h"

// The argument text of a started program: each argument after the program, in double quotes as a
// whole when it holds a blank.
ZTString installerArgumentText(int argc, char** argv);

// `arguments` is the argument text, `executablePath` the running executable (Windows form).
int runInstallerEntry(const ZTString& arguments, const ZTString& executablePath,
                      std::shared_ptr<IInstallerSystem> system, std::shared_ptr<IInstallerUi> ui);

extern "C" {
int tvq_installer_customer_main(int argc, char** argv);
int tvq_installer_customer_admin_main(int argc, char** argv);
int tvq_uninstaller_customer_main(int argc, char** argv);
}
