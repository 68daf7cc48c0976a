// Makes the screen-sharing host of the host process with the product's settings, among them the
// machine's "CacheTiles" switch under the product's key.
#pragma once

#include <memory>

#include "runtime/core/ZTString.h"
#include "screenshare/host/CHostPlugin.h"

// "Software/Orvane/<product>", read in the local-machine hive.
ZTString hostPluginRegistryPath();

// The host over the X display of the session, playing input through XTest with the US layout's
// keys, its desktop watcher started; tile caching is off only when "CacheTiles" reads exactly
// "false".
std::shared_ptr<CHostPlugin> hostPluginCreator();
