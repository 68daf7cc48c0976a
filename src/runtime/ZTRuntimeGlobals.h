// Process-wide switches of the runtime that several parts read.
#pragma once

// The first-chance suppression flag: set while an incoming inter-process call runs and while the
// logging service works, so that no first-chance exception lines are written then. Answers the
// previous value.
bool ztExchangeFirstChanceSuppressed(bool suppressed);
bool ztIsFirstChanceSuppressed();
