// The terminal side of a program started by hand: its standard streams and the stop request.
//
// Stop request. installStopRequest makes SIGTERM and SIGINT (Ctrl-C) a request to stop: the
// first one sets the manual-reset event stopRequestEvent answers, which the main loop waits on
// among its other handles; the process then ends in its own time with its own exit code. A second
// signal of either kind ends the process at once, as that signal's default would. The event is set
// from a thread of the layer's own, never inside the signal handler. Installing twice changes
// nothing; children started through createProcess get the default dispositions back.
#pragma once

#include <string>
#include <string_view>

#include "pal/wait/PalHandle.h"

namespace pal {

// Writes the text as it is (UTF-8) and flushes; false when the stream is closed or full.
bool writeStandardOutput(std::string_view text);
bool writeStandardError(std::string_view text);
// Whether standard input is a terminal a person can answer on.
bool standardInputIsTerminal();
// One line from standard input without its line end (at most 4096 bytes); false at its end.
bool readStandardInputLine(std::string& line);

// False when the handlers or the thread could not be set up (the process then keeps the default
// dispositions).
bool installStopRequest();
// Null before installStopRequest; owned by the layer, never closed by the caller.
Handle stopRequestEvent();
// Whether a stop was requested; for loops that poll rather than wait.
bool stopRequested();

}  // namespace pal
