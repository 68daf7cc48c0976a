// What a data-pipe manager tells the file-transfer plug-in: the listener operations of the
// file-transfer binding, one record each. The plug-in forwards each to its registered listeners.
#pragma once
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"

class IFileTransferEvents {
 public:
  virtual ~IFileTransferEvents() = default;
  virtual ZTResult fileTransferSetDirectoryEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferAbortedEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferErrorEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferCanceledEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferDoneEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferStatusEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferPrepareEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferExistsEvent(const ZTContainer& info) = 0;
};
