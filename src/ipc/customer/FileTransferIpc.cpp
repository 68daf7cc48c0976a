// The file-transfer bindings compiled once: their adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/customer/FileTransferIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(FileTransferListenerIpc);
template class CIpcListenerProxy<FileTransferListenerIpc>;
TVQ_IPC_BINDING_INSTANTIATE(FileTransferControlIpc);
TVQ_IPC_BINDING_INSTANTIATE(FileTransferIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(FileTransferControlIpc, CFileTransferControlIpcProxy);
TVQ_IPC_FACTORIES_INSTANTIATE(FileTransferIpc, CFileTransferIpcProxy);

ZTResult CFileTransferListenerIpcProxy::fileTransferSetDirectoryEvent(const ZTContainer& i) { return call<0>(i); }
ZTResult CFileTransferListenerIpcProxy::fileTransferAbortedEvent(const ZTContainer& i) { return call<1>(i); }
ZTResult CFileTransferListenerIpcProxy::fileTransferErrorEvent(const ZTContainer& i) { return call<2>(i); }
ZTResult CFileTransferListenerIpcProxy::fileTransferCanceledEvent(const ZTContainer& i) { return call<3>(i); }
ZTResult CFileTransferListenerIpcProxy::fileTransferDoneEvent(const ZTContainer& i) { return call<4>(i); }
ZTResult CFileTransferListenerIpcProxy::fileTransferStatusEvent(const ZTContainer& i) { return call<5>(i); }
ZTResult CFileTransferListenerIpcProxy::fileTransferPrepareEvent(const ZTContainer& i) { return call<6>(i); }
ZTResult CFileTransferListenerIpcProxy::fileTransferExistsEvent(const ZTContainer& i) { return call<7>(i); }
ZTResult CFileTransferControlIpcProxy::initialize(const std::shared_ptr<comm::mcapi::IMSession>& s) {
  return call<0>(s);
}
ZTResult CFileTransferControlIpcProxy::connectTo(int32_t participantId) { return call<1>(participantId); }
ZTResult CFileTransferControlIpcProxy::participantLeft(int32_t participantId) { return call<2>(participantId); }
ZTResult CFileTransferIpcProxy::sendFiles(const std::list<ZTString>& files, int32_t participantId,
                                          int32_t& sendCookie) {
  return call<0>(files, participantId, sendCookie);
}
ZTResult CFileTransferIpcProxy::setTargetDirectory(const ZTString& directory, int32_t participantId,
                                                   int32_t sendCookie) {
  return call<1>(directory, participantId, sendCookie);
}
ZTResult CFileTransferIpcProxy::setOverWrite(int32_t participantId, int32_t overwrite, int32_t sendCookie) {
  return call<2>(participantId, overwrite, sendCookie);
}
ZTResult CFileTransferIpcProxy::abortTransfer(bool flag) { return call<3>(flag); }
ZTResult CFileTransferIpcProxy::cancelSend(int32_t participantId, int32_t sendCookie) {
  return call<4>(participantId, sendCookie);
}
ZTResult CFileTransferIpcProxy::cancelReceive(int32_t participantId, int32_t sendCookie) {
  return call<5>(participantId, sendCookie);
}
ZTResult CFileTransferIpcProxy::registerListener(const std::shared_ptr<IFileTransferListener>& l) { return call<6>(l); }
ZTResult CFileTransferIpcProxy::unregisterListener(const std::shared_ptr<IFileTransferListener>& l) {
  return call<7>(l);
}
