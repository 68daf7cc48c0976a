// What asks the user for a proxy's credentials, as the credentials store sees it: show blocks
// (on one of the store's workers) while the prompt is open; cancel, from another thread, closes
// a prompt that is showing. The prompt itself lies behind the user-credentials service.
#pragma once

#include <memory>

#include "net/auth/JCredentials.h"
#include "net/core/DOdivService.h"

namespace comm::dodiv {

class JCredentialsDialogProvider {
 public:
  virtual ~JCredentialsDialogProvider() = default;
  // 2000 with the entered credentials and whether to keep them, 2028 when the user cancelled, or
  // another failure.
  virtual ZTResult show(const JCredentialsKey& key, JCredentials& credentials, bool& persist) = 0;
  virtual void cancel() = 0;
};

// The dialog of the user-credentials service (300): the key's scheme and qualifier go to its
// prompt, its answer comes back as it is.
class JUserCredentialsDialog : public JCredentialsDialogProvider {
 public:
  explicit JUserCredentialsDialog(std::shared_ptr<JUserCredentialsService> service) : service_(std::move(service)) {}

  ZTResult show(const JCredentialsKey& key, JCredentials& credentials, bool& persist) override {
    if (!service_) return ZTResult(ZTError::eNotInitialized, u"User credentials UI not installed");
    return service_->acquireCredentials(key.scheme.c_str(), key.qualifier.c_str(), credentials.userName,
                                        credentials.password, credentials.domain, persist);
  }
  void cancel() override {
    if (service_) service_->cancelAcquisition();
  }

 private:
  std::shared_ptr<JUserCredentialsService> service_;
};

}  // namespace comm::dodiv
