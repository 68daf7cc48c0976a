#include "launcher/broker/BrokerLog.h"

#include <list>
#include <vector>

namespace BrokerLog {
namespace {

constexpr const char16_t* kSecrets[] = {u"Password",  u"AccessCode", u"CredPassword", u"MachineSecret",
                                        u"HAT",       u"BAT",        u"ApiToken",     u"RejoinSecret",
                                        u"Key1",      u"EncryptedCredentials",        u"CustomerKey"};

void redactInPlace(ZTContainer& container) {
  std::vector<ZTString> names;
  container.getMemberNames(names);
  for (const ZTString& name : names) {
    const char16_t* n = name.c_str();
    if (isSecretMember(name)) {
      container.removeMember(n);
      container.setString(n, u"<redacted>");
      continue;
    }
    ZTContainer nested;
    if (!container.getContainer(n, nested).isError()) {
      redactInPlace(nested);
      container.setContainer(n, nested);
      continue;
    }
    std::vector<ZTContainer> array;
    if (!container.getContainerArray(n, array).isError()) {
      for (ZTContainer& item : array) redactInPlace(item);
      container.setContainerArray(n, array);
    }
  }
}

}  // namespace

bool isSecretMember(const ZTString& name) {
  for (const char16_t* secret : kSecrets)
    if (name.compare(secret).getCode() == ZTStatus::eEqualTo) return true;
  return false;
}

ZTContainer redacted(const ZTContainer& container) {
  ZTContainer copy(container);
  redactInPlace(copy);
  return copy;
}

ZTString redactedXml(const ZTContainer& container) {
  ZTString xml;
  redacted(container).toXML(xml);
  return xml;
}

}  // namespace BrokerLog
