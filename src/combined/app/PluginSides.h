// What the served sides of the feature plug-ins share: a core's answer passed on with the side's
// own location added to a failure, and the plug-in application's executor their events go on.
#pragma once

#include <memory>

#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTResult.h"

inline ZTResult sideForwarded(const ZTResult& r, const char16_t* file, int32_t line, const char* function) {
  return r.isError() ? ztResultAt(r, file, line, function) : r;
}

// None when the process has no plug-in application.
inline std::shared_ptr<ZTDynamicThreadPool> pluginApplicationExecutor() {
  CPluginApplication* application = CPluginApplication::instance();
  return application ? application->getExecutor() : nullptr;
}
