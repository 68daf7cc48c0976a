// FileTransferContext: the customer UI object's session context of its file-transfer windows,
// which is also the session window's context for chat input. The customer may always send.
#pragma once

#include "uilib/dialog/SessionContextBase.h"

class FileTransferContext : public uilib::SessionContextBase {
 public:
  bool isReady() const override { return true; }
};
