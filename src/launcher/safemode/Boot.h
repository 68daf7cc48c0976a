// The boot configuration for the expert's reboot: setup makes the next start a one-shot start
// into safe mode (the product's safe target: networking and the product's service) after a
// backup of the configuration; restore, run once the machine is back, puts the backup back.
#pragma once

#include "runtime/core/ZTResult.h"

class ZTString;

namespace Boot {

// The systemd target a safe-mode start boots into, and the kernel argument that selects it.
inline constexpr const char* kSafeTarget = "tvq-safe.target";
inline constexpr const char* kSafeArgument = "systemd.unit=tvq-safe.target";

// 2000 the configuration was changed and backed up; 2014 nothing needed to change (no safe mode
// and the next start is already this system's); 2019 a backup of an earlier change is still
// there; other codes are errors with their location, after which nothing is left changed.
ZTResult setup(bool safeMode);
// Puts the backup back and removes it; 2020 when there is none.
ZTResult restore();
// Whether this start is a safe-mode one (the kernel command line selects the safe target).
bool isSafeModeStart();

}  // namespace Boot
