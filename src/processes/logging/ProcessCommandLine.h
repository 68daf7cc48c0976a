// This process's start parameters: the key=value&key=value text that the process mains and the
// child bootstrap put on a command line (StartID, Index, LogName, Debug, ...). By default they
// are read once from the arguments after the program, a later argument's keys replacing an
// earlier one's; a main that got its text another way, or a test, sets it.
//
// Any thread may read; set before other threads read, as the process's own command line would.
#pragma once

#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTQueryString.h"

// A copy of the parameters.
ZTQueryString processQueryString();
// The value of a key, empty when absent.
ZTString processParameter(const char16_t* key);
void setProcessQueryString(const ZTString& text);
