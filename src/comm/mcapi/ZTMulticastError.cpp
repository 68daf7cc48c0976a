#include "comm/mcapi/ZTMulticastError.h"

const char16_t* multicastErrorName(ZTResultCode code) {
  static const char16_t* const kNames[] = {
      u"ZTMulticastError::eSessionDoesNotExist",    u"ZTMulticastError::eBadVersion",
      u"ZTMulticastError::eInternalError",          u"ZTMulticastError::eInvalidZTXMLStatement",
      u"ZTMulticastError::eInvalidType",            u"ZTMulticastError::eNotFound",
      u"ZTMulticastError::eNoAuthor",               u"ZTMulticastError::eNoSuchPacket",
      u"ZTMulticastError::eNotActive",              u"ZTMulticastError::eParticipantIsGone",
      u"ZTMulticastError::eReceive",                u"ZTMulticastError::eSessionIsFull",
      u"ZTMulticastError::eSubscribe",              u"ZTMulticastError::eUnknownZTXMLTag",
      u"ZTMulticastError::eWrongMode",              u"ZTMulticastError::eDroppedEpoch",
      u"ZTMulticastError::eParticipantIsDismissed", u"ZTMulticastError::eMCSIsDead",
      u"ZTMulticastError::eSessionHasEnded",
  };
  if (code < ZTMulticastError::eSessionDoesNotExist || code > ZTMulticastError::eSessionHasEnded) return nullptr;
  return kNames[code - ZTMulticastError::eSessionDoesNotExist];
}
