// ProgramUsage: what every executable of the system says about itself on the terminal. One table
// describes each program (what it is, who starts it, its parameters, where its log goes, what its
// exit codes mean); the help text, the line for a wrong argument and the line at a non-zero end
// all come from it.
//
// Arguments. A program takes "key=value" texts (joined by "&", URL-encoded, a later key replacing
// an earlier one), the argument form "/Key value", empty arguments, and the flags its description
// names; "--help" or "-h" anywhere asks for the help. Anything else is a wrong argument: one line
// on standard error naming it and where the log would be, and the exit code 2005.
//
// Exit codes are result codes, 32 bits wide: a parent that started the program through the
// system's own process layer reads the full code through the exit-code channel; a shell sees only
// its low 8 bits (2008 -> 216), which is why the end line names the full code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct ProgramUsageItem {
  const char* name;
  const char* meaning;
};

struct ProgramDescription {
  const char* program;
  const char* what;
  const char* startedBy;
  const char* synopsis;
  std::span<const ProgramUsageItem> parameters;
  std::span<const ProgramUsageItem> flags;
  const char* log;
  std::span<const ProgramUsageItem> exitCodes;
  // Whether an argument that is neither a parameter text nor a flag is still the program's own.
  bool (*acceptsOther)(std::string_view argument);
};

// The program's row; null for a name the table does not know.
const ProgramDescription* findProgramDescription(std::string_view program);

// The one screen --help prints.
std::string programHelpText(const ProgramDescription& description);
// The first wrong argument; empty when all are accepted.
std::string wrongProgramArgument(const ProgramDescription& description, int argc, char** argv);
// "<program>: ended with exit code <code> (...)": what the code means for the program and where
// the log is; `log` is the log file's path when known.
std::string programEndLine(const ProgramDescription& description, uint32_t exitCode, const std::string& log);

// What the program found to be the cause of its end, said by the end line in place of the table's
// meaning of the code when one code has several causes. Set by the main's body before it returns.
void setProgramEndCause(const std::string& cause);

// The whole frame of a main: the help and a wrong argument end the program before `body` runs
// (0 and 2005); after it, a non-zero code gets its end line on standard error. `logPath`
// answers where the log went (empty: the description's text says where it would be).
int runProgram(const char* program, int argc, char** argv, int (*body)(int, char**),
               std::string (*logPath)() = nullptr);

inline constexpr int kProgramWrongArgumentExit = 2005;
