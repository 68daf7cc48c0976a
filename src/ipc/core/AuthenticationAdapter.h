// The user-credentials service of the network layer (service 300) over another process's
// authentication service: a proxy demanding credentials makes the network layer in the comm
// process ask the process that can prompt the user. acquireCredentials blocks for as long as the
// prompt is open; cancelAcquisition may come from another thread meanwhile.
#pragma once

#include <memory>

#include "ipc/core/AuthenticationServiceIpc.h"
#include "net/core/DOdivService.h"

class AuthenticationAdapter final : public comm::dodiv::JUserCredentialsService {
 public:
  // `service` is kept for the adapter's lifetime; null answers 2002 to every acquisition.
  explicit AuthenticationAdapter(std::shared_ptr<IAuthenticationService> service);

  ZTResult acquireCredentials(const char16_t* scheme, const char16_t* qualifier, ZTString& user, ZTString& password,
                              ZTString& domain, bool& persist) override;
  // The remote answer is dropped: there is nothing left to cancel when it fails.
  void cancelAcquisition() override;

 private:
  std::shared_ptr<IAuthenticationService> service_;
};
