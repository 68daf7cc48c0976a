// A process's start parameters: the key=value&key=value text (URL-encoded) that the process mains
// and the child bootstrap put after the program on a command line (StartID, Index, LogName,
// Debug, ResourceDll, ...). One reading rule for every command line: the program is skipped (up to
// the first blank outside double quotes), then leading blanks, tabs and line ends, then the double
// quotes at both ends of the rest; the rest is split at "&" and each part decoded.
//
// The process's own parameters are read once from the arguments it was started with: each
// argument after the program that holds "=" is such a text, a later one's keys replacing an
// earlier one's. For the one argument every launcher of the system passes this is the same as the
// rule above on the process's command line; it also reads a start by hand with several arguments
// ("-restore_boot Index=3"), and takes each argument as it came, without the quoting of the joined
// command line. A main that got its text another way, or a test, sets them. Any thread may read;
// set before other threads read, as the process's own command line would be.
#pragma once

#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTQueryString.h"

// The parameter text of a full command line (program first), still encoded.
ZTString commandLineParameterText(const ZTString& commandLine);
// That text parsed and decoded: a later key replaces an earlier one, parts without "=" are skipped.
ZTQueryString commandLineParameters(const ZTString& commandLine);

// This process's own full command line, as the program got it.
ZTString processCommandLine();
// A copy of this process's parameters.
ZTQueryString processQueryString();
// The value of a key, empty when absent.
ZTString processParameter(const char16_t* key);
// Replaces this process's parameters with the parsed `text` (parameters only, no program).
void setProcessQueryString(const ZTString& text);
