// The feature plug-ins that the customer processes host, each with its factory.
#pragma once

#include <memory>

#include "processes/plugins/IPluginFactory.h"

// "CLIPBOARD", in the user's process: the one that reaches the user's clipboard.
std::shared_ptr<IPluginFactory> makeClipboardPluginFactory();
