// The Authentication Provider service (402): the credentials store, the logged-on user as a
// credentials source, and the auth providers (NTLM, then Basic). It makes the factories the
// connectors' authenticators run their sessions from, and hands the store the dialog of the
// user-credentials service once the context links the two. Its installer builds it from the
// context's configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/auth/JAuthProviders.h"
#include "net/auth/JAuthServices.h"
#include "net/auth/JCredentialsStorePool.h"
#include "net/auth/JSspiLibrary.h"
#include "net/core/DOdivService.h"

namespace comm::dodiv {

// What a connector asks a factory for.
struct JAuthFactoryRequest {
  int32_t value = 0;
  int32_t scheme = 0;
  // JAuthCredential: 1 the logged-on user's logon, 2 stored or entered credentials.
  uint32_t kind = 0;
  ZTString challenge;
};

class JAuthenticationProvider : public JAuthProviderService,
                                public JAuthServices,
                                public std::enable_shared_from_this<JAuthenticationProvider> {
 public:
  JAuthenticationProvider(std::shared_ptr<JCredentialsStorePool> store, std::shared_ptr<JCredentialsSource> logon,
                          std::vector<std::shared_ptr<JAuthProvider>> providers);

  void setUserCredentials(const ServiceHolder& credentials) override;
  void stop() override;

  // The first provider of the scheme whose credential mode shares a bit with the kind makes it:
  // over the store for kind 2, over the logged-on user for kind 1. Null without one.
  std::shared_ptr<JAuthFactory> createFactory(const JAuthFactoryRequest& request, const ZTString& proxyAddress) const;

  std::vector<std::shared_ptr<JAuthenticator>> authenticators() const override;
  std::shared_ptr<JAuthenticator> authenticatorFor(const ConnSpec& spec) const override;
  bool hasCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) override;
  void acquireCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative, JScheduler& scheduler,
                          int32_t timeLimitMs, JCredentialsCallback* callback) override;
  void cancelAcquisition(const JCredentialsKey& key, const JCredentialsKey& alternative, JScheduler& scheduler,
                         JCredentialsCallback* callback) override;

  const std::shared_ptr<JCredentialsStorePool>& store() const { return store_; }
  const std::vector<std::shared_ptr<JAuthProvider>>& providers() const { return providers_; }

 private:
  std::shared_ptr<JAuthProvider> providerFor(int32_t scheme, uint32_t kind) const;

  std::shared_ptr<JCredentialsStorePool> store_;
  std::shared_ptr<JCredentialsSource> logon_;
  std::vector<std::shared_ptr<JAuthProvider>> providers_;
};

// Installs the service: 2009 "Authentication Provider service already installed" when the
// context has one. `library` stands in for the security package library loaded at install.
class JAuthProviderInstaller : public JServiceInstaller {
 public:
  explicit JAuthProviderInstaller(std::shared_ptr<JSspiLibrary> library = nullptr) : library_(std::move(library)) {}
  ZTResult install(DOdivContext& context) override;

 private:
  std::shared_ptr<JSspiLibrary> library_;
};

}  // namespace comm::dodiv
