#include "customerui/session/UICustomerFactory.h"

#include <new>

#include "customerui/session/CUICustomer.h"

ZTResult UICustomerFactory::make(IUICustomerHost& plugin, std::shared_ptr<void>& out) {
  std::shared_ptr<CUICustomer> made(new (std::nothrow) CUICustomer());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const ZTResult r = made->bind(&plugin);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = made;
  return ZTError::eNoError;
}
