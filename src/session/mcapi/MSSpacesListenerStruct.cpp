#include "session/mcapi/MSSpacesListenerStruct.h"

#include "runtime/core/ZTLog.h"
#include "session/mcapi/MSharedSpace.h"

MSSpacesListenerStruct::MSSpacesListenerStruct(const ZTString& name, const std::shared_ptr<IMSharedObjListener>& listener)
    : MListenerStruct(name), listener_(listener) {}

ZTResult MSSpacesListenerStruct::queueCallback(int32_t kind, const std::shared_ptr<const MSharedObjLeaf>& object) {
  if (!object) return ZTError::eBadParameter;
  if (MSharedSpace::verbosity >= 2)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSSpacesCallbackThread::queueCallback [%s] queueCallback event callbacks=%d",
          name().c_str(), callbackCount());
  return queueCall([this, kind, object] { deliverCallback(kind, object); });
}

ZTResult MSSpacesListenerStruct::deliverCallback(int32_t kind, const std::shared_ptr<const MSharedObjLeaf>& object) {
  const std::shared_ptr<IMSharedObjListener> listener = listener_.lock();
  if (!listener) return ZTError::eNoError;
  const bool logged = MSharedSpace::verbosity > 1;
  if (logged)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr,
          u"MSSpacesListenerStruct::deliverCallback -> [%s] owner=%d, name=%s, type=%d, callbacks=%d", name().c_str(),
          object->owner, object->name.c_str(), kind, callbackCount());
  if (kind == MSharedObjCallbackKind::eDestroyed) {
    listener->destroyMSharedObjEvent(object->owner, object->name);
  } else {
    std::shared_ptr<MSharedObjLeaf> copy(new (std::nothrow) MSharedObjLeaf(*object));
    if (copy) listener->createMSharedObjEvent(copy);
  }
  if (logged)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr,
          u"MSSpacesListenerStruct::deliverCallback <- [%s] owner=%d, name=%s, type=%d, callbacks=%d", name().c_str(),
          object->owner, object->name.c_str(), kind, callbackCount());
  return ZTError::eNoError;
}
