#include "customerui/session/CustomerPresets.h"

#include <mutex>
#include <utility>

namespace customerui {
namespace {

std::mutex gSourceMutex;
CustomerPresetSource gSource;
UnattendedSetupPresetSource gSetupSource;
SessionRequestPresetSource gRequestSource;
std::shared_ptr<IFileTransferAutomation> gFileTransferAutomation;

template <class T>
void put(T& slot, T value) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  slot = std::move(value);
}

// A copy, so that a source is asked without the lock held.
template <class T>
T take(const T& slot) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  return slot;
}

}  // namespace

void setCustomerPresetSource(CustomerPresetSource source) { put(gSource, std::move(source)); }

bool customerPresets(CustomerPresets& presets) {
  const CustomerPresetSource source = take(gSource);
  return source && source(presets);
}

void setUnattendedSetupPresetSource(UnattendedSetupPresetSource source) { put(gSetupSource, std::move(source)); }

bool unattendedSetupPresets(UnattendedSetupPresets& presets) {
  const UnattendedSetupPresetSource source = take(gSetupSource);
  return source && source(presets);
}

void setSessionRequestPresetSource(SessionRequestPresetSource source) { put(gRequestSource, std::move(source)); }

bool sessionRequestPreset(bool& approve) {
  const SessionRequestPresetSource source = take(gRequestSource);
  return source && source(approve);
}

void setFileTransferAutomation(std::shared_ptr<IFileTransferAutomation> automation) {
  put(gFileTransferAutomation, std::move(automation));
}

std::shared_ptr<IFileTransferAutomation> fileTransferAutomation() { return take(gFileTransferAutomation); }

int32_t unattendedSupportAnswer(const CustomerPresets& presets) {
  return presets.allowUnattendedSupport.value_or(false) ? 6 : 2;
}

}  // namespace customerui
