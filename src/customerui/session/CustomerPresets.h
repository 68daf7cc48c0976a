// Answers an automation agent may give in the customer's place (its customer configuration). The
// automation module supplies them; without it, or when the machine does not allow presets, every
// question goes to the customer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/core/ZTString.h"

class IFileTransferAutomation;

namespace customerui {

struct CustomerPresets {
  ZTString nickname;
  ZTString sessionId;
  // Dialog results (6 yes, 7 no, ...).
  int32_t getMeetingIdResponse = 0;
  int32_t approveSessionResponse = 0;
  // Absent when the configuration does not say.
  std::optional<bool> allowUnattendedSupport;
};

// The agent's answers for setting up unattended support.
struct UnattendedSetupPresets {
  ZTString expertEmail;
  ZTString expertPassword{true};
  ZTString nickname;
  ZTString accessCode{true};
  ZTString companyName;
  ZTString newAccessCode{true};
  // The dialog result that answers the duplicate-nickname question (6: replace).
  int32_t dupNicknameResponse = 0;
};

// False when there are no presets; any thread may ask.
using CustomerPresetSource = std::function<bool(CustomerPresets& presets)>;
void setCustomerPresetSource(CustomerPresetSource source);
bool customerPresets(CustomerPresets& presets);

using UnattendedSetupPresetSource = std::function<bool(UnattendedSetupPresets& presets)>;
void setUnattendedSetupPresetSource(UnattendedSetupPresetSource source);
bool unattendedSetupPresets(UnattendedSetupPresets& presets);

// The answer to an unattended session's connection prompt: true approves.
using SessionRequestPresetSource = std::function<bool(bool& approve)>;
void setSessionRequestPresetSource(SessionRequestPresetSource source);
bool sessionRequestPreset(bool& approve);

// The unattended-support request's answer from presets: allow (6) only when they say so; presets
// that do not say decline (2).
int32_t unattendedSupportAnswer(const CustomerPresets& presets);

// The automation that may answer the file-transfer questions of each session's transfer
// controls; none by default.
void setFileTransferAutomation(std::shared_ptr<IFileTransferAutomation> automation);
std::shared_ptr<IFileTransferAutomation> fileTransferAutomation();

}  // namespace customerui
