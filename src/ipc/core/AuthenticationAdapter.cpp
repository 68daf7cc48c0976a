#include "ipc/core/AuthenticationAdapter.h"

AuthenticationAdapter::AuthenticationAdapter(std::shared_ptr<IAuthenticationService> service)
    : service_(std::move(service)) {}

ZTResult AuthenticationAdapter::acquireCredentials(const char16_t* scheme, const char16_t* qualifier, ZTString& user,
                                                   ZTString& password, ZTString& domain, bool& persist) {
  if (!service_) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const ZTResult r = service_->acquireCredentials(ZTString(scheme ? scheme : u""), ZTString(qualifier ? qualifier : u""),
                                                  user, password, domain, persist);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return r;
}

void AuthenticationAdapter::cancelAcquisition() {
  if (service_) service_->cancelAcquisition();
}
