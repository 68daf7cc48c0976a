// Broker containers as they may be logged: every member that carries a secret (at any depth, also
// inside container arrays) has its value replaced before the XML text is made.
#pragma once

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"

namespace BrokerLog {

// Whether a member of this name is a secret.
bool isSecretMember(const ZTString& name);
// A copy of `container` with the secrets' values replaced by "<redacted>".
ZTContainer redacted(const ZTContainer& container);
// The XML text of the redacted copy.
ZTString redactedXml(const ZTContainer& container);

}  // namespace BrokerLog
