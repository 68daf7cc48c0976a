// Configurations the automation agent keeps for this program's parts. A configuration that
// answers a question in the customer's place (a preset) is taken only when the machine allows it
// and the agent runs as this process's own user: any local program could otherwise serve as an
// agent and consent for the customer.
#pragma once

#include <google/protobuf/message_lite.h>

#include "automation/agent/QBNAgentIpc.h"

// 1 allows presets (machine hive, product key); off when absent.
inline constexpr const char16_t* kQBNAutomationPresetsSetting = u"AllowAutomationPresets";

// The agent's configuration for `addressee`: the lookup's or the agent's error, or 2005 for
// bytes that do not parse as `configuration`.
ZTResult qbnGetConfiguration(const Addressee& addressee, google::protobuf::MessageLite& configuration);
// The same for a preset: 2021 unless the setting allows presets and the agent is of this user.
ZTResult qbnGetPresetConfiguration(const Addressee& addressee, google::protobuf::MessageLite& configuration);
