// What the module tree needs of the per-instance process host that launched a watched process:
// letting go of the ended child, and telling the child's plug-ins that a child plug-in ended.
// Also the termination policy the tree consults.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IModuleProcessHost {
 public:
  virtual ~IModuleProcessHost() = default;
  // Releases the child host and closes the handles; the process id becomes 0.
  virtual void releaseProcess() = 0;
  virtual ZTResult childTerminated(const ZTString& pluginName, int32_t index) = 0;
};

// One 32-bit value; the module tree reads bit 0 (set: a multi-instance parent hears of every
// ended instance of a multi-instance child, not only of its own index).
class ITerminationPolicy {
 public:
  virtual ~ITerminationPolicy() = default;
  virtual uint32_t getValue() = 0;
};

namespace TerminationPolicyBits {
inline constexpr uint32_t eNotifyAllInstances = 1;
}  // namespace TerminationPolicyBits
