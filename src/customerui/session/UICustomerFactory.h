// UICustomerFactory: makes the customer UI object for the session UI plug-in and binds it, so
// that it registers itself as the plug-in's app listener.
#pragma once

#include <memory>

#include "customerui/session/IUICustomerHost.h"
#include "runtime/core/ZTResult.h"

class UICustomerFactory {
 public:
  // 2004 when the object cannot be made; else bind's answer. `out` holds the object.
  static ZTResult make(IUICustomerHost& plugin, std::shared_ptr<void>& out);
};
