#include "combined/mains/ProgramUsage.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "pal/process/PalConsole.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTResultCodes.h"

namespace {

constexpr const char* kRoleSynopsis = "\"StartID=<class id>&ResourceDll=<file>&...\"";

constexpr ProgramUsageItem kCommParameters[] = {
    {"ResourceDll=<file>", "resource library of the plug-in processes (bare name: beside the"},
    {"", "  executable; the build makes res.strings); none: they end with 2008"},
    {"LogName=<file>", "the log file (bare name: beside the executable, numbered _00.._99)"},
    {"LogPath=<folder>", "the folder other processes' log names must lie in"},
    {"LogLevel=<level>", "remote logging: off, terse, normal or full"},
    {"Debug=On|Off", "debug lines in the log (also Stat=, StatDb=)"},
    {"UniqueId=<id>", "names the clean-exit event the service waits for"},
    {"RunningAsService=YES", "started for the service"},
};

constexpr ProgramUsageItem kRoleParameters[] = {
    {"StartID=<class id>", "the comm process's start-here object; required"},
    {"ResourceDll=<file>", "resource library (else the stored one; none: exit 2008)"},
    {"RunningAsService=YES", "started for the service"},
    {"Index=<n>", "the instance number of this executable"},
    {"Debug=On|Off", "the log filter (also Stat=, StatDb=)"},
};

constexpr ProgramUsageItem kHighParameters[] = {
    {"StartID=<class id>", "the comm process's start-here object; required"},
    {"ResourceDll=<file>", "resource library (else the stored one; none: exit 2008)"},
    {"FdCustomerSyncMutexName=", "the medium process's hand-over mutex"},
    {"Debug=On|Off", "the log filter (also Stat=, StatDb=)"},
};

constexpr const char* kRoleLog =
    "lines go to the comm process's log once connected back; none are written before";

constexpr ProgramUsageItem kCommExits[] = {
    {"0", "orderly stop (the initial plug-in stopped, or SIGTERM / Ctrl-C)"},
    {"2001", "the initial plug-in's process ended with a non-zero code"},
    {"2008", "the initial plug-in or its executable was not found"},
    {"2014", "the plug-in process ended before it connected back"},
    {"2019", "the initial plug-in died without its stop notice"},
    {"2024", "the plug-in process did not connect back in time"},
};

constexpr ProgramUsageItem kRoleExits[] = {
    {"0", "stopped by the comm process"},
    {"2008", "no StartID or ResourceDll, or the resource library not found"},
    {"other", "the start's failure (without StartID: not started by tvq_comm_customer)"},
};

constexpr ProgramUsageItem kMediumExits[] = {
    {"0", "stopped by the comm process, or handed over to the high process"},
    {"2008", "no StartID or ResourceDll, or the resource library not found"},
    {"2020", "the high process neither came nor freed the hand-over mutex"},
};

constexpr ProgramUsageItem kHighExits[] = {
    {"0", "stopped by the comm process"},
    {"2008", "no StartID or ResourceDll, or the resource library not found"},
    {"2009", "another process holds the hand-over mutex"},
};

constexpr ProgramUsageItem kServiceParameters[] = {
    {"Start=<mode>", "service, install_auto, install_manual, update, remove, uninstall,"},
    {"", "  force_shutdown, start_session or logon (any case); another word runs the"},
    {"", "  work in this process; none: nothing"},
    {"StartAsService=YES", "with start_session: ask the installed service to start the session"},
    {"Trigger=Shortcut", "with StartAsService: nothing more when the service did not answer"},
    {"ResourceDll=<file>", "resource library passed on to the comm process"},
    {"LogPath=<folder>", "the log folder (else a new run folder in the logs folder)"},
};

constexpr ProgramUsageItem kServiceExits[] = {
    {"0", "the mode's work ended (failures are in the log)"},
    {"other", "the resource library could not be loaded"},
};

constexpr ProgramUsageItem kDemoExits[] = {
    {"0", "the demonstration ran"},
    {"1", "the runtime did not start"},
};

constexpr ProgramUsageItem kNoFlags[] = {{"-h, --help", "this screen"}};
constexpr ProgramUsageItem kSystemFlags[] = {{"-h, --help", "this screen"},
                                             {"-restore_boot", "restore the boot configuration after a safe-mode start"}};

constexpr ProgramUsageItem kWrongArgumentExit[] = {{"2005", "a wrong argument"}};

bool acceptsNothing(std::string_view) { return false; }
bool acceptsRestoreBoot(std::string_view argument) { return argument == "-restore_boot"; }
bool acceptsNumber(std::string_view argument) {
  if (argument.empty()) return false;
  const size_t start = argument[0] == '-' ? 1 : 0;
  if (start == argument.size()) return false;
  for (size_t i = start; i < argument.size(); ++i)
    if (argument[i] < '0' || argument[i] > '9') return false;
  return true;
}

// Started by the comm process; what each one hosts is the comm process's table.
constexpr const char* kByComm = "tvq_comm_customer, on the first request for one of its plug-ins";

const std::array<ProgramDescription, 8> kPrograms{{
    {"tvq_service",
     "the service: installs or removes the system service, runs as it, launches the\n"
     "comm process and relaunches it when it dies, relays sessions to the launcher.",
     "the service manager (Start=service), the installer, or a shortcut",
     "\"Start=<mode>[&key=value...]\"", kServiceParameters, kNoFlags,
     "pqt_service-<mode>_<nn>.log in a run folder of the logs folder", kServiceExits, acceptsNothing},
    {"tvq_comm_customer",
     "the comm process: owns the plug-in manager and the shared services\n"
     "(logging, network), starts the initial plug-in LAUNCHERCUSTOMER in tvq_system_customer\n"
     "beside it and lives as long as that plug-in does.",
     "the service, or by hand; SIGTERM or Ctrl-C stops it, a second one ends it at once",
     "[key=value[&key=value...]]...", kCommParameters, kNoFlags,
     "LogName, else commagent<pid>.log in the temporary folder\n"
     "     (<TVQ_SYSROOT>/tmp, else $TMPDIR or /tmp)",
     kCommExits, acceptsNothing},
    {"tvq_system_customer",
     "the system plug-in process: hosts LAUNCHERCUSTOMER, SESSIONCONTROLCUSTOMER,\n"
     "Chat and MONITORING.",
     kByComm, kRoleSynopsis, kRoleParameters, kSystemFlags, kRoleLog, kRoleExits, acceptsRestoreBoot},
    {"tvq_user_customer",
     "the user plug-in process: hosts UICUSTOMERLAUNCHER, UICUSTOMER, View and\n"
     "CLIPBOARD.",
     kByComm, kRoleSynopsis, kRoleParameters, kNoFlags, kRoleLog, kRoleExits, acceptsNothing},
    {"tvq_user_medium_customer",
     "the medium plug-in process: hosts FILETRANSFER and DIAGNOSTICS, or hands\n"
     "them to an elevated tvq_user_high_customer when it should.",
     kByComm, kRoleSynopsis, kRoleParameters, kNoFlags, kRoleLog, kMediumExits, acceptsNothing},
    {"tvq_user_high_customer", "the elevated plug-in process: hosts FILETRANSFER and DIAGNOSTICS in place of\n"
     "the medium one.",
     "tvq_user_medium_customer, elevated", kRoleSynopsis, kHighParameters, kNoFlags, kRoleLog, kHighExits,
     acceptsNothing},
    {"tvq_host", "the host plug-in process: hosts Host.", kByComm, kRoleSynopsis, kRoleParameters, kNoFlags,
     kRoleLog, kRoleExits, acceptsNothing},
    {"tvq_demo",
     "the runtime's demonstration: logs a formatted line and, for each number given, the name\n"
     "of that result code.",
     "by hand", "[code]...", {}, kNoFlags, "standard output", kDemoExits, acceptsNumber},
}};

// A text of the table on one line: a line end and the indent after it become one blank.
std::string oneLine(std::string_view text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      line += text[i];
      continue;
    }
    line += ' ';
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return line;
}

bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// What the parameter texts, the argument form and the program's own flags allow.
bool accepted(const ProgramDescription& d, std::string_view argument) {
  if (argument.empty() || argument.find('=') != std::string_view::npos || argument[0] == '/') return true;
  return d.acceptsOther(argument);
}

void appendItems(std::string& text, const char* title, std::span<const ProgramUsageItem> items) {
  if (items.empty()) return;
  text += title;
  for (const ProgramUsageItem& item : items) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-24s %s\n", item.name, item.meaning);
    text += line;
  }
}

std::string& endCause() {
  static auto* cause = new std::string;
  return *cause;
}

// The cause the body found, else the table's meaning of the code, else the result code's name.
std::string meaningOf(const ProgramDescription& d, uint32_t code) {
  if (!endCause().empty()) return endCause();
  const std::string number = std::to_string(code);
  for (const ProgramUsageItem& item : d.exitCodes)
    if (number == item.name) return item.meaning;
  if (code == static_cast<uint32_t>(kProgramWrongArgumentExit)) return "a wrong argument";
  return ZTUTF8String(ztResultCodeName(static_cast<ZTResultCode>(code))).data();
}

}  // namespace

const ProgramDescription* findProgramDescription(std::string_view program) {
  for (const ProgramDescription& d : kPrograms)
    if (program == d.program) return &d;
  return nullptr;
}

std::string programHelpText(const ProgramDescription& d) {
  std::string text = std::string(d.program) + ": " + d.what + "\n";
  text += std::string("Started by: ") + d.startedBy + "\n";
  text += std::string("Usage: ") + d.program + " " + d.synopsis + "\n";
  appendItems(text, "Parameters (key=value, joined by &, URL-encoded):\n", d.parameters);
  appendItems(text, "Flags:\n", d.flags);
  text += std::string("Log: ") + d.log + "\n";
  appendItems(text, "Exit codes (result codes):\n", d.exitCodes);
  appendItems(text, "", kWrongArgumentExit);
  text +=
      "The full 32-bit code reaches a parent that started the program through the system's process\n"
      "layer by its exit-code channel; a shell sees the low 8 bits only (2008 -> 216).\n";
  return text;
}

std::string wrongProgramArgument(const ProgramDescription& d, int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!accepted(d, argv[i])) return argv[i];
  return {};
}

void setProgramEndCause(const std::string& cause) { endCause() = cause; }

std::string programEndLine(const ProgramDescription& d, uint32_t exitCode, const std::string& log) {
  std::string line = std::string(d.program) + ": ended with exit code " + std::to_string(exitCode) + " (" +
                     meaningOf(d, exitCode) + ")";
  if (exitCode > 255) line += ", which a shell shows as " + std::to_string(exitCode & 0xFFu);
  line += "; log: " + (log.empty() ? oneLine(d.log) : log) + "\n";
  return line;
}

int runProgram(const char* program, int argc, char** argv, int (*body)(int, char**), std::string (*logPath)()) {
  const ProgramDescription* d = findProgramDescription(program);
  if (d == nullptr) return body(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (!isHelp(argv[i])) continue;
    pal::writeStandardOutput(programHelpText(*d));
    return 0;
  }
  const std::string wrong = wrongProgramArgument(*d, argc, argv);
  if (!wrong.empty()) {
    pal::writeStandardError(std::string(program) + ": wrong argument '" + wrong + "' (see --help); exit code " +
                            std::to_string(kProgramWrongArgumentExit) + "; nothing was logged (log: " + oneLine(d->log) + ")\n");
    return kProgramWrongArgumentExit;
  }
  const int code = body(argc, argv);
  if (code != 0) pal::writeStandardError(programEndLine(*d, static_cast<uint32_t>(code), logPath ? logPath() : ""));
  return code;
}
