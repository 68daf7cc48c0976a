#include "net/auth/JAuthenticationProvider.h"

#include "net/auth/JBasicAuth.h"
#include "net/auth/JNtlmAuth.h"
#include "net/auth/JProviderAuthenticator.h"
#include "net/config/DOdivConfig.h"
#include "net/core/DOdivContext.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

JAuthenticationProvider::JAuthenticationProvider(std::shared_ptr<JCredentialsStorePool> store,
                                                 std::shared_ptr<JCredentialsSource> logon,
                                                 std::vector<std::shared_ptr<JAuthProvider>> providers)
    : store_(std::move(store)), logon_(std::move(logon)), providers_(std::move(providers)) {}

void JAuthenticationProvider::setUserCredentials(const ServiceHolder& credentials) {
  if (!store_) return;
  const auto service = std::dynamic_pointer_cast<JUserCredentialsService>(credentials);
  store_->setDialogProvider(service ? std::make_shared<JUserCredentialsDialog>(service) : nullptr);
}

void JAuthenticationProvider::stop() {
  if (store_) store_->shutDown();
}

std::shared_ptr<JAuthProvider> JAuthenticationProvider::providerFor(int32_t scheme, uint32_t kind) const {
  for (const std::shared_ptr<JAuthProvider>& provider : providers_)
    if (provider->schemeId() == scheme && (provider->credentialMode() & kind) != 0) return provider;
  return nullptr;
}

std::shared_ptr<JAuthFactory> JAuthenticationProvider::createFactory(const JAuthFactoryRequest& request,
                                                                     const ZTString& proxyAddress) const {
  const std::shared_ptr<JAuthProvider> provider = providerFor(request.scheme, request.kind);
  if (!provider) return nullptr;
  std::shared_ptr<JCredentialsSource> source;
  if (request.kind == JAuthCredential::eUser) source = store_;
  if (request.kind == JAuthCredential::eLogon) source = logon_;
  if (!source) return nullptr;
  std::shared_ptr<JAuthFactory> factory = provider->createFactory(std::move(source), request.value);
  if (factory) factory->setTarget(proxyAddress, request.challenge);
  return factory;
}

std::vector<std::shared_ptr<JAuthenticator>> JAuthenticationProvider::authenticators() const {
  std::vector<std::shared_ptr<JAuthenticator>> list;
  for (const std::shared_ptr<JAuthProvider>& provider : providers_)
    list.push_back(std::make_shared<JProviderAuthenticator>(shared_from_this(), provider));
  return list;
}

std::shared_ptr<JAuthenticator> JAuthenticationProvider::authenticatorFor(const ConnSpec& spec) const {
  const auto kind = static_cast<uint32_t>(spec.auth.state);
  const std::shared_ptr<JAuthProvider> provider = providerFor(spec.auth.scheme, kind);
  if (!provider) return nullptr;
  const ZTString proxy = storedProxyText(ipToString(spec.proxyAddress), spec.proxyPort);
  return std::make_shared<JProviderAuthenticator>(shared_from_this(), provider, kind, proxy, spec.auth.challenge);
}

bool JAuthenticationProvider::hasCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) {
  return store_ && store_->hasCredentials(key, alternative);
}

void JAuthenticationProvider::acquireCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                                 JScheduler& scheduler, int32_t timeLimitMs,
                                                 JCredentialsCallback* callback) {
  if (store_) {
    store_->acquireCredentials(key, alternative, scheduler, timeLimitMs, callback);
  } else if (callback) {
    callback->onCredentialsFailed(ZTResult(ZTError::eNotInitialized, u"User credentials UI not installed"));
  }
}

void JAuthenticationProvider::cancelAcquisition(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                                JScheduler& scheduler, JCredentialsCallback* callback) {
  if (store_) store_->cancelRequest(key, alternative, scheduler, callback);
}

// ---- the installer ----

ZTResult JAuthProviderInstaller::install(DOdivContext& context) {
  if (context.getService(ServiceId::eAuthProvider)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Authentication Provider service already installed");
    return ZTError::eExists;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Installing Authentication Provider service");
  const std::shared_ptr<DOdivConfig> config = context.config();
  auto store = JCredentialsStorePool::make();
  store->setRegistry(config);
  store->load();
  const auto settings = config ? config->productSettings() : nullptr;
  // Flag one 0: NTLM may use the logged-on user's own logon besides stored or entered credentials.
  const uint32_t ntlmMode = settings && settings->flagOne() != 0
                                ? JAuthCredential::eUser
                                : JAuthCredential::eUser | JAuthCredential::eLogon;
  std::vector<std::shared_ptr<JAuthProvider>> providers{
      std::make_shared<JNtlmAuthProvider>(library_ ? library_ : JSspiLibrary::load(), ntlmMode),
      std::make_shared<JBasicAuthProvider>()};
  return context.install(std::make_shared<JAuthenticationProvider>(std::move(store),
                                                                   std::make_shared<JLoggedOnUserSource>(),
                                                                   std::move(providers)));
}

}  // namespace comm::dodiv
