#include "net/discovery/JProxySourceTable.h"

#include "net/config/DOdivConfig.h"
#include "net/discovery/JBrowserSniffers.h"
#include "net/discovery/JRegistrySniffer.h"
#include "net/discovery/JScriptParser.h"
#include "net/discovery/JScriptProcessorPac.h"
#include "net/discovery/JWpadDetector.h"

namespace comm::dodiv {

namespace {

// Reads the configuration's switch each time it makes a processor, not when the list is built:
// the parameters are loaded after the configuration is made.
class JConfiguredProcessorFactory : public JScriptProcessorFactory {
 public:
  JConfiguredProcessorFactory(const DOdivConfig& config, bool parser) : config_(config), parser_(parser) {}
  std::shared_ptr<JScriptProcessor> make(const ZTString& scriptAddress, const ZTString& targetAddress,
                                         JScriptRun& run) override {
    if (parser_) return JScriptParserFactory(&config_).make(scriptAddress, targetAddress, run);
    return JScriptProcessorPacFactory(config_).make(scriptAddress, targetAddress, run);
  }

 private:
  const DOdivConfig& config_;
  bool parser_;
};

}  // namespace

JProxySourceTable::JProxySourceTable(const DOdivConfig& config) : wpad_(std::make_shared<JWpadDetector>()) {
  auto settings = [](JSnifferKind kind) { return std::make_shared<JSettingsSnifferFactory>(kind); };
  const auto ie = settings(JSnifferKind::eIe);
  const auto ieScript = settings(JSnifferKind::eIeScript);
  const auto firefox = settings(JSnifferKind::eFirefox);
  const auto firefoxScript = settings(JSnifferKind::eFirefoxScript);
  const auto netscape = settings(JSnifferKind::eNetscape);
  const auto netscapeScript = settings(JSnifferKind::eNetscapeScript);
  const auto registry = std::make_shared<JRegistrySnifferFactory>(config.registry());
  const auto wpadScript = std::make_shared<JWpadSnifferFactory>(wpad_);
  lists_.push_back({ie, firefox, netscape, registry});
  lists_.push_back({ie, ieScript, firefox, firefoxScript, netscape, netscapeScript, registry});
  lists_.push_back({ie, firefox, netscape, registry, wpadScript});
  processors_.push_back(std::make_shared<JConfiguredProcessorFactory>(config, true));
  processors_.push_back(std::make_shared<JConfiguredProcessorFactory>(config, false));
}

JProxySourceTable::~JProxySourceTable() = default;

}  // namespace comm::dodiv
