#include "automation/agent/QBNAgentKeys.h"

#include <mutex>

#include "ipc/core/RpcAuthentication.h"
#include "launcher/storage/Preferences.h"

namespace {

// The built-in public key; nobody keeps its private half, so an installation that automates
// sets its own pair (the public half in the setting, the private half in the agent's store).
constexpr const char16_t kDefaultPublicKey[] =
    u"<struct><member><name>Algorithm</name><value><string>rsa-1_5</string></value></member>"
    u"<member><name>Disposition</name><value><string>PublicKey</string></value></member>"
    u"<member><name>e</name><value><base64>AQAB</base64></value></member>"
    u"<member><name>n</name><value><base64>y1ARt8wzSPTvAxebjWR03ImSx/0onQ9mNe2iESuAhwsf4HEKuTT5fQTp2eMgOu16EOTwKZmK"
    u"LYjfbfruFjvwPOESihckMDqnf+j6NvXbnSWKbfCy9TNBT5w4xWfDBSMZOhALf58VBFO1r8cU0rAqTpk/V2+KkcofZEZXFyCE/ic=</base64>"
    u"</value></member></struct>";

std::mutex gKeysMutex;

}  // namespace

const char16_t* qbnAgentDefaultPublicKey() { return kDefaultPublicKey; }

ZTResult qbnAgentPublicKey(std::shared_ptr<IKey>& key) {
  static ZTString parsedText;
  static std::shared_ptr<IKey> parsed;
  ZTString text;
  Preferences::readString(kQBNAgentPublicKeySetting, ePrefMachine, Preferences::productKey(), text);
  if (text.empty()) text = kDefaultPublicKey;
  std::lock_guard<std::mutex> lock(gKeysMutex);
  if (!parsed || parsedText != text) {
    std::shared_ptr<IKey> fresh;
    const ZTResult r = RpcAuthentication::publicKeyFromXml(fresh, text);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    parsed = fresh;
    parsedText = text;
  }
  key = parsed;
  return ZTError::eNoError;
}

ZTResult qbnAgentPrivateKey(std::shared_ptr<IKey>& key) {
  static std::shared_ptr<IKey> loaded;
  std::lock_guard<std::mutex> lock(gKeysMutex);
  if (!loaded) {
    ZTString text(true);
    ZTResult r = Preferences::readSecureString(kQBNAgentPrivateKeySetting, ePrefMachine, Preferences::secureKey(), text);
    if (!r.isError() && text.empty()) r = ztErrorAt(ZTError::eNotFound, u"No private key is set", ZT_HERE);
    if (!r.isError()) r = RpcAuthentication::privateKeyFromXml(loaded, text);
    if (r.isError()) {
      loaded.reset();
      return ztResultAt(r, ZT_HERE);
    }
  }
  key = loaded;
  return ZTError::eNoError;
}
