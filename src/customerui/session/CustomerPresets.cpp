#include "customerui/session/CustomerPresets.h"

#include <mutex>
#include <utility>

namespace customerui {
namespace {

std::mutex gSourceMutex;
CustomerPresetSource gSource;
std::shared_ptr<IFileTransferAutomation> gFileTransferAutomation;

}  // namespace

void setCustomerPresetSource(CustomerPresetSource source) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  gSource = std::move(source);
}

bool customerPresets(CustomerPresets& presets) {
  CustomerPresetSource source;
  {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    source = gSource;
  }
  return source && source(presets);
}

void setFileTransferAutomation(std::shared_ptr<IFileTransferAutomation> automation) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  gFileTransferAutomation = std::move(automation);
}

std::shared_ptr<IFileTransferAutomation> fileTransferAutomation() {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  return gFileTransferAutomation;
}

int32_t unattendedSupportAnswer(const CustomerPresets& presets) {
  return presets.allowUnattendedSupport.value_or(false) ? 6 : 2;
}

}  // namespace customerui
