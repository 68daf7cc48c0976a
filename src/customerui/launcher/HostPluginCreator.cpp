#include "customerui/launcher/HostPluginCreator.h"

#include "pal/desktop/PalKeyboardLayout.h"
#include "runtime/core/ZTLog.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

constexpr const char16_t* kProductName = u"Tessaly Ondrel Customer";

bool cacheTilesSwitch(const ZTString& path) {
  ZTClearEntry entry(path, 0, 0);
  ZTString value;
  if (!entry.readString(u"CacheTiles", value, u"").isError() && value == ZTString(u"false")) {
    ztLog(ZTLogLevel::eInfo, nullptr, u"QELCrypto", u"%s -- Disabling tile caching", u"hostPluginCreator()");
    return false;
  }
  return true;
}

}  // namespace

ZTString hostPluginRegistryPath() {
  ZTString path(u"Software/Orvane/");
  path += kProductName;
  return path;
}

std::shared_ptr<CHostPlugin> hostPluginCreator() {
  const ZTString path = hostPluginRegistryPath();
  const bool cacheTiles = cacheTilesSwitch(path);
  CHostPlugin::Settings settings;
  settings.channel = 15;
  settings.registryPath = path;
  settings.annotation = ZTAnnotationEngine::Configuration{3078, 3079, 3080, 573, 572, 714};
  settings.positionCacheSize = 16;
  settings.sharedCacheSize = 1024;
  settings.drawAnnotations = true;  // on $DISPLAY, where input is played too
  auto host = std::make_shared<CHostPlugin>(
      settings, std::shared_ptr<pal::desktop::InputInjector>(pal::desktop::openX11InputInjector(nullptr)),
      std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
  host->startDesktopWatcher(ZTDesktopWatcherFacts::fromSystem());
  host->setCacheTiles(cacheTiles);
  return host;
}
