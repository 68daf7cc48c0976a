// The log category of the diagnostics and monitoring plug-ins.
#pragma once

inline constexpr const char16_t* kDiagnosticsLogCategory = u"QELCrypto";
