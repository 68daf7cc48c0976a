// The host bindings compiled once: their adapters, marshalling and proxy calls.
#include "ipc/screenshare/HostIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(HostListenerIpc);
TVQ_IPC_BINDING_INSTANTIATE(HostIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(HostIpc, CHostIpcProxy);

ZTResult CHostListenerIpcProxy::selectControllerEvent(int32_t participantId) { return call<0>(participantId); }
ZTResult CHostListenerIpcProxy::inactivityTimeoutEvent(int32_t value) { return call<1>(value); }
ZTResult CHostListenerIpcProxy::desktopActivatedEvent(int32_t state) { return call<2>(state); }
ZTResult CHostListenerIpcProxy::credentialProviderStatusEvent(int32_t state) { return call<3>(state); }
ZTResult CHostListenerIpcProxy::annotationRightClickEvent() { return call<4>(); }
ZTResult CHostListenerIpcProxy::annotationEscapePressedEvent() { return call<5>(); }
ZTResult CHostListenerIpcProxy::requestToTestScreenRectForIntruderEvent() { return call<6>(); }
ZTResult CHostListenerIpcProxy::startScreenCaptureEvent() { return call<7>(); }
ZTResult CHostListenerIpcProxy::stopScreenCaptureEvent() { return call<8>(); }
ZTResult CHostListenerIpcProxy::pauseScreenCaptureEvent() { return call<9>(); }
ZTResult CHostListenerIpcProxy::resumeScreenCaptureEvent() { return call<10>(); }

ZTResult CHostIpcProxy::setChannelOffset(int32_t offset, int32_t participantId) {
  return call<0>(offset, participantId);
}
ZTResult CHostIpcProxy::setCaptureRect(ZTRect rect) {
  return call<1>(rect);
}
ZTResult CHostIpcProxy::getCaptureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  return call<2>(left, top, right, bottom);
}
ZTResult CHostIpcProxy::getCompressionMode(int32_t& mode) {
  return call<3>(mode);
}
ZTResult CHostIpcProxy::getCaptureLocalCursor(bool& on) {
  return call<4>(on);
}
ZTResult CHostIpcProxy::getCaptureTransparency(bool& on) {
  return call<5>(on);
}
ZTResult CHostIpcProxy::setCacheTiles(bool on) {
  return call<6>(on);
}
ZTResult CHostIpcProxy::getCacheTiles(bool& on) {
  return call<7>(on);
}
ZTResult CHostIpcProxy::setBlockRemoteKeyInput(bool on) {
  return call<8>(on);
}
ZTResult CHostIpcProxy::addCloakInfo(const ZTCloakList& records, int32_t& cloakId) {
  return call<9>(records, cloakId);
}
ZTResult CHostIpcProxy::updateCloakInfo(int32_t cloakId, const ZTCloakList& records) {
  return call<10>(cloakId, records);
}
ZTResult CHostIpcProxy::removeCloakInfo(int32_t cloakId) {
  return call<11>(cloakId);
}
ZTResult CHostIpcProxy::enableCloak(int32_t cloakId) {
  return call<12>(cloakId);
}
ZTResult CHostIpcProxy::disableCloak(int32_t cloakId) {
  return call<13>(cloakId);
}
ZTResult CHostIpcProxy::moveCloak(int32_t cloakId, int32_t dx, int32_t dy) {
  return call<14>(cloakId, dx, dy);
}
ZTResult CHostIpcProxy::setLocalAnnotationTool(int32_t tool) {
  return call<15>(tool);
}
ZTResult CHostIpcProxy::eraseAnnotations(int32_t participantId) {
  return call<16>(participantId);
}
ZTResult CHostIpcProxy::restoreAnnotations() {
  return call<17>();
}
ZTResult CHostIpcProxy::initLocalAnnotator(int32_t participantId, int32_t colour, const ZTString& name, int32_t window) {
  return call<18>(participantId, colour, name, window);
}
ZTResult CHostIpcProxy::alwaysAskBeforeSendingScreenUpdates(bool on) {
  return call<19>(on);
}
ZTResult CHostIpcProxy::sendReplyToRequestToTestScreenRectForIntruder(int32_t value, bool intruder) {
  return call<20>(value, intruder);
}
ZTResult CHostIpcProxy::setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) {
  return call<21>(session, participantId);
}
ZTResult CHostIpcProxy::startScreenCapture() {
  return call<22>();
}
ZTResult CHostIpcProxy::stopScreenCapture() {
  return call<23>();
}
ZTResult CHostIpcProxy::pauseScreenCapture() {
  return call<24>();
}
ZTResult CHostIpcProxy::resumeScreenCapture() {
  return call<25>();
}
ZTResult CHostIpcProxy::setCompressionMode(int32_t mode) {
  return call<26>(mode);
}
ZTResult CHostIpcProxy::setCaptureLocalCursor(bool on) {
  return call<27>(on);
}
ZTResult CHostIpcProxy::setCaptureTransparency(bool on) {
  return call<28>(on);
}
ZTResult CHostIpcProxy::sendCtrlAltDel() {
  return call<29>();
}
ZTResult CHostIpcProxy::addInputter(int32_t participantId) {
  return call<30>(participantId);
}
ZTResult CHostIpcProxy::removeInputter(int32_t participantId) {
  return call<31>(participantId);
}
ZTResult CHostIpcProxy::addAnnotator(int32_t participantId, int32_t colour, const ZTString& name) {
  return call<32>(participantId, colour, name);
}
ZTResult CHostIpcProxy::removeAnnotator(int32_t participantId) {
  return call<33>(participantId);
}
ZTResult CHostIpcProxy::setUseThumbnailCache(bool on) {
  return call<34>(on);
}
ZTResult CHostIpcProxy::setThumbnailMaxSize(int32_t size) {
  return call<35>(size);
}
ZTResult CHostIpcProxy::setThumbnailSize(const ZTSize& size, uint32_t colour) {
  return call<36>(size, colour);
}
ZTResult CHostIpcProxy::setThumbnailMinUpdateInterval(int32_t ms) {
  return call<37>(ms);
}
ZTResult CHostIpcProxy::getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) {
  return call<38>(epoch, image);
}
ZTResult CHostIpcProxy::drawThumbnail(int32_t window, int32_t epoch, ZTRect rect) {
  return call<39>(window, epoch, rect);
}
ZTResult CHostIpcProxy::purgeThumbnails(int32_t epoch) {
  return call<40>(epoch);
}
ZTResult CHostIpcProxy::getMostRecentThumbnailEpochID(int32_t& epoch) {
  return call<41>(epoch);
}
ZTResult CHostIpcProxy::setInactivityTimeout(int32_t seconds) {
  return call<42>(seconds);
}
ZTResult CHostIpcProxy::getInactivityTimeout(int32_t& seconds) {
  return call<43>(seconds);
}
ZTResult CHostIpcProxy::logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) {
  return call<44>(user, domain, password);
}
ZTResult CHostIpcProxy::registerListener(const std::shared_ptr<IHostListener>& listener) {
  return call<45>(listener);
}
ZTResult CHostIpcProxy::unregisterListener(const std::shared_ptr<IHostListener>& listener) {
  return call<46>(listener);
}
ZTResult CHostIpcProxy::setMouseDistanceThreshold(int32_t pixels) {
  return call<47>(pixels);
}
