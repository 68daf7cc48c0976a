#include "processes/installer/InstallerEntry.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "pal/files/PalFiles.h"
#include "pal/process/PalConsole.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/process/PalShutdownParameters.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/InstallerCustomer.h"
#include "processes/installer/SelfDelete.h"
#include "processes/logging/LogFolder.h"
#include "processes/resource/ResourceManager.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "uilib/dialog/DialogFrameFactory.h"

namespace {

constexpr int32_t kKeptRunFolders = 20;
constexpr uint32_t kShutdownLevel = 0x100;

constexpr const char* kUsage =
    "%s: the installer of the customer program: installs the product under\n"
    "<root>/opt/Orvane/Tessaly Ondrel Customer/309, registers and starts its service, removes an\n"
    "older build first, and uninstalls it (the uninstaller is the admin installer's copy).\n"
    "Started by: the user, the launcher's elevation helper, or the program list's uninstall entry\n"
    "Usage: %s [/Key | \"/Key value\"]...\n"
    "Arguments (a value with blanks: the whole argument in double quotes):\n"
    "  /uninstall               uninstall (mode 2)\n"
    "  \"/StartAsService yes\"    install as a service and start a session\n"
    "  \"/Action Install\"        install and register only\n"
    "  \"/Trigger Upgrade\"       passed to the silent uninstall of an older build\n"
    "  \"/ResourceDll <file>\"    the resource library (a file beside the installer)\n"
    "  \"/LogPath <folder>\"      the log folder    \"/Filename <file>\" an options file\n"
    "  /silent /delself         no dialogs; delete the installer's files afterwards\n"
    "  none                     run the product from this folder without installing\n"
    "Log: <executable name>.log in LogPath, else in a new run folder of the logs folder\n"
    "Exit codes (result codes):\n"
    "  0    success             1  a pending reboot-time operation could not be cancelled\n"
    "  2    another installer runs   4  UpgradeToService without administrator rights\n"
    "  7    the run failed      8  the admin installer could not be started or waited for\n"
    "  9    no resource library could be loaded\n"
    "The full 32-bit code reaches a parent that started the program through the system's process\n"
    "layer by its exit-code channel; a shell sees the low 8 bits only.\n";

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }

// The arguments merged with the options file named by "Filename"; the argument table too.
ZTString mergeOptions(const ZTString& arguments, CmdLineArgs& args) {
  args.parse(arguments);
  const CmdLineArg* file = args.find(u"Filename");
  if (!file) return arguments;
  ZTString line;
  if (CmdLineArgs::readOptionsFile(file->value, line).isError()) return arguments;
  args.parse(line);
  args.remove(u"Filename");
  return args.toCommandLine();
}

ZTString logFolderFor(const CmdLineArgs& args) {
  if (const CmdLineArg* given = args.find(u"LogPath"); given && !given->value.empty()) return given->value;
  ZTString folder;
  createLogRunFolder(folder);
  pruneLogRunFolders(kKeptRunFolders);
  return folder;
}

// "<program>: <text>" on standard error, for a run without dialogs or one started from a shell.
void sayOnStandardError(const ZTString& executablePath, const ZTString& text) {
  const int32_t slash = executablePath.findLastOneOf(u"\\/");
  const ZTString program = slash >= 0 ? executablePath.substr(slash + 1) : executablePath;
  pal::writeStandardError(std::string(ZTUTF8String(program).data()) + ": " + ZTUTF8String(text).data() + "\n");
}

int runHelper(const ZTString& record, const std::shared_ptr<IInstallerSystem>& system) {
  std::u16string programFiles;
  pal::specialFolderPath(0x26, false, programFiles);
  ZTString root(programFiles.c_str());
  if (root.endsWith(u"\\") != ZTStatus::eYes) root.append(u"\\");
  root.append(ZTString::formatFromString(u"%s\\%s", installer::kMakerName, installer::kProductName));
  // The requester is the process that started this one.
  const pal::Handle requester = pal::openParentProcess();
  int32_t pid = 0;
  if (requester) pal::processIdOf(requester, pid);
  const ZTResult r =
      deleteExeAndDeleteSelf(record, system->adminState() == IInstallerSystem::Admin::eFull, root, requester, pid);
  if (requester) pal::closeHandle(requester);
  return r.isError() ? 7 : 0;
}

int installerMain(const char* program, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!isHelp(argv[i])) continue;
    char text[4096];
    std::snprintf(text, sizeof text, kUsage, program, program);
    pal::writeStandardOutput(text);
    return 0;
  }
  ZTRuntimeInit runtime;
  pal::setProcessShutdownParameters(kShutdownLevel, pal::win32::SHUTDOWN_NORETRY_);
  ZTString exe;
  ZTProcess::getExecutablePath(exe);
  return runInstallerEntry(installerArgumentText(argc, argv), exe, realInstallerSystem(), displayInstallerUi());
}

}  // namespace

ZTString installerArgumentText(int argc, char** argv) {
  ZTString text;
  for (int i = 1; i < argc; ++i) {
    const ZTString argument{ZTUTF8String(argv[i])};
    if (argument.empty()) continue;
    if (!text.empty()) text.append(u" ");
    const bool quote = argument.find(u" ") >= 0 && argument.charAt(0) != u'"';
    if (quote) text.append(u"\"");
    text.append(argument);
    if (quote) text.append(u"\"");
  }
  return text;
}

int runInstallerEntry(const ZTString& arguments, const ZTString& executablePath,
                      std::shared_ptr<IInstallerSystem> system, std::shared_ptr<IInstallerUi> ui) {
  CmdLineArgs args(u' ', true);
  const ZTString merged = mergeOptions(arguments, args);
  if (const CmdLineArg* helper = args.find(u"DeleteExeAndDeleteSelf")) return runHelper(helper->value, system);
  // A library loaded before (a second run in one process) serves this run too.
  const ZTResult loaded = loadResourceLibrary(merged);
  if (loaded.isError() && loaded.getCode() != ZTError::eExists) {
    // No log and no dialog exist yet: standard error is the only place to say why.
    ZTString reason(loaded.getMessage());
    if (reason.find(u"\n") >= 0) reason.truncate(reason.find(u"\n"));
    sayOnStandardError(executablePath, ZTString::formatFromString(
                                           u"no resource library could be loaded (%d, %s). Name one with "
                                           u"\"/ResourceDll <file>\" (a file beside the installer); --help lists "
                                           u"the arguments",
                                           loaded.getCode(), reason.c_str()));
    return 9;
  }
  setLogProductFolder(installer::kProductName);
  // Every dialog of the run is drawn in the toolkit's own frame.
  uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
  const ZTString logFolder = logFolderFor(args);
  installer_log::setLogFolder(logFolder.c_str());
  const int32_t slash = executablePath.findLastOneOf(u"\\/");
  ZTString base = slash >= 0 ? executablePath.substr(slash + 1) : executablePath;
  if (base.find(u".") >= 0) base.truncate(base.find(u"."));
  installer_log::openLog(base);
  installer_log::logLine(u"Tessaly Ondrel Customer Installer build %u\n", installer::kBuildNumber);
  int32_t exitCode = 0;
  {
    InstallerCustomer installer(merged, logFolder, executablePath, std::move(system), std::move(ui));
    const ZTResult status = installer.run();
    exitCode = installer.exitCode();
    if (status.getCode() != ZTError::eNoError) {
      installer_log::logLine(u"Error %d, %s\n", status.getCode(), status.getMessage());
      installer.reportError();
      if (exitCode == 0) exitCode = 7;
      // A run with dialogs (or the console's) has shown it already.
      if (installer.silent())
        sayOnStandardError(executablePath, installer.reporter()->finalText(555, u"An unknown error occurred."));
      installer_log::logLine(u"exit code: %d\n", exitCode);
    } else if (exitCode != 0) {
      installer_log::logLine(u"exit code: %d\n", exitCode);
    }
  }
  installer_log::closeLog();
  return exitCode;
}

extern "C" {
int tvq_installer_customer_main(int argc, char** argv) { return installerMain("tvq_installer_customer", argc, argv); }
int tvq_installer_customer_admin_main(int argc, char** argv) {
  return installerMain("tvq_installer_customer_admin", argc, argv);
}
int tvq_uninstaller_customer_main(int argc, char** argv) {
  return installerMain("tvq_uninstaller_customer", argc, argv);
}
}
