#include "automation/agent/QBNAgentConfiguration.h"

#include "automation/agent/QBNAgentProvider.h"
#include "launcher/storage/Preferences.h"
#include "pal/security/PalSecurity.h"

namespace {

ZTResult fetch(const std::shared_ptr<IQBNAgent>& agent, const Addressee& addressee,
               google::protobuf::MessageLite& configuration) {
  std::string bytes;
  const ZTResult r = agent->getConfiguration(addressee, bytes);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (bytes.size() > INT32_MAX || !configuration.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    return ztErrorAt(ZTError::eBadParameter, u"The configuration does not parse", ZT_HERE);
  return ZTError::eNoError;
}

bool presetsAllowed(const std::shared_ptr<IQBNAgent>& agent) {
  uint32_t allowed = 0;
  if (Preferences::readDword(kQBNAutomationPresetsSetting, ePrefMachine, Preferences::productKey(), allowed).isError() ||
      allowed != 1)
    return false;
  if (!agent->isProxy()) return true;  // an agent of this very process
  const auto proxy = std::dynamic_pointer_cast<QBNAgentIpcProxy>(agent);
  uint32_t uid = 0;
  return proxy && proxy->ownerUid(uid) && uid == pal::effectiveUserId();
}

}  // namespace

ZTResult qbnGetConfiguration(const Addressee& addressee, google::protobuf::MessageLite& configuration) {
  std::shared_ptr<IQBNAgent> agent;
  const ZTResult found = QBNAgentProvider::getAgent(agent);
  if (found.isError()) return ztResultAt(found, ZT_HERE);
  const ZTResult r = fetch(agent, addressee, configuration);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult qbnGetPresetConfiguration(const Addressee& addressee, google::protobuf::MessageLite& configuration) {
  std::shared_ptr<IQBNAgent> agent;
  const ZTResult found = QBNAgentProvider::getAgent(agent);
  if (found.isError()) return ztResultAt(found, ZT_HERE);
  if (!presetsAllowed(agent))
    return ztErrorAt(ZTError::ePreconditionFailed, u"Automation presets are not allowed for this agent", ZT_HERE);
  const ZTResult r = fetch(agent, addressee, configuration);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
