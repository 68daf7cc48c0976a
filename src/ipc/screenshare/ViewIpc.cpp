// The viewer bindings compiled once: their adapters, marshalling and proxy calls.
#include "ipc/screenshare/ViewIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ViewListenerIpc);
TVQ_IPC_BINDING_INSTANTIATE(ViewIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(ViewIpc, CViewIpcProxy);

ZTResult CViewListenerIpcProxy::displayChangeEvent(const ZTContainer& display) { return call<0>(display); }
ZTResult CViewListenerIpcProxy::firstScreenReadyEvent() { return call<1>(); }
ZTResult CViewListenerIpcProxy::newThumbnailEvent(int32_t epoch) { return call<2>(epoch); }
ZTResult CViewListenerIpcProxy::startScreenPlaybackEvent(int32_t presenterId) { return call<3>(presenterId); }
ZTResult CViewListenerIpcProxy::stopScreenPlaybackEvent() { return call<4>(); }
ZTResult CViewListenerIpcProxy::pauseScreenPlaybackEvent() { return call<5>(); }
ZTResult CViewListenerIpcProxy::resumeScreenPlaybackEvent() { return call<6>(); }
ZTResult CViewListenerIpcProxy::adjacentFocusStateEvent(const ZTContainer& state) { return call<7>(state); }
ZTResult CViewListenerIpcProxy::minimapParameterChangeEvent(const ZTContainer& parameters) { return call<8>(parameters); }

ZTResult CViewIpcProxy::setChannelOffset(int32_t offset) {
  return call<0>(offset);
}
ZTResult CViewIpcProxy::setRemoteCursorType(int32_t type) {
  return call<1>(type);
}
ZTResult CViewIpcProxy::getRemoteCursorType(int32_t& type) {
  return call<2>(type);
}
ZTResult CViewIpcProxy::setScaleMode(int32_t mode) {
  return call<3>(mode);
}
ZTResult CViewIpcProxy::getScaleMode(int32_t& mode) {
  return call<4>(mode);
}
ZTResult CViewIpcProxy::setRotation(int32_t rotation) {
  return call<5>(rotation);
}
ZTResult CViewIpcProxy::getRotation(int32_t& rotation) {
  return call<6>(rotation);
}
ZTResult CViewIpcProxy::setScale(double scale) {
  return call<7>(scale);
}
ZTResult CViewIpcProxy::getScale(double& scale) {
  return call<8>(scale);
}
ZTResult CViewIpcProxy::setDisplayRect(const ZTRect& rect) {
  return call<9>(rect);
}
ZTResult CViewIpcProxy::refreshDisplay() {
  return call<10>();
}
ZTResult CViewIpcProxy::paintDirtyAreas() {
  return call<11>();
}
ZTResult CViewIpcProxy::setDisplayContext(int32_t context) {
  return call<12>(context);
}
ZTResult CViewIpcProxy::processInputEvent(const ZTInputEvent& event) {
  return call<13>(event);
}
ZTResult CViewIpcProxy::setLocalAnnotationMode(int32_t mode) {
  return call<14>(mode);
}
ZTResult CViewIpcProxy::setThumbnailsEnabled(bool enabled) {
  return call<15>(enabled);
}
ZTResult CViewIpcProxy::setThumbnailMaxSize(int32_t size) {
  return call<16>(size);
}
ZTResult CViewIpcProxy::setThumbnailHeight(int32_t height) {
  return call<17>(height);
}
ZTResult CViewIpcProxy::setThumbnailMinUpdateInterval(int32_t interval) {
  return call<18>(interval);
}
ZTResult CViewIpcProxy::getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) {
  return call<19>(epoch, image);
}
ZTResult CViewIpcProxy::getScreenCanvasImage(std::shared_ptr<ZTImage>& image) {
  return call<20>(image);
}
ZTResult CViewIpcProxy::resetTransformations() {
  return call<21>();
}
ZTResult CViewIpcProxy::setDimming(bool a, bool b) {
  return call<22>(a, b);
}
ZTResult CViewIpcProxy::setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) {
  return call<23>(session, participantId);
}
ZTResult CViewIpcProxy::startScreenPlayback(int32_t presenterId) {
  return call<24>(presenterId);
}
ZTResult CViewIpcProxy::stopScreenPlayback() {
  return call<25>();
}
ZTResult CViewIpcProxy::pauseScreenPlayback() {
  return call<26>();
}
ZTResult CViewIpcProxy::resumeScreenPlayback() {
  return call<27>();
}
ZTResult CViewIpcProxy::startSendingInput() {
  return call<28>();
}
ZTResult CViewIpcProxy::stopSendingInput() {
  return call<29>();
}
ZTResult CViewIpcProxy::pauseSendingInput() {
  return call<30>();
}
ZTResult CViewIpcProxy::resumeSendingInput() {
  return call<31>();
}
ZTResult CViewIpcProxy::setCanAnnotate(bool canAnnotate) {
  return call<32>(canAnnotate);
}
ZTResult CViewIpcProxy::setUseFocusRect(bool use, bool constrain) {
  return call<33>(use, constrain);
}
ZTResult CViewIpcProxy::useFocusRect(int32_t index, bool use, bool constrain, bool refresh) {
  return call<34>(index, use, constrain, refresh);
}
ZTResult CViewIpcProxy::transformDstToSrc(const ZTRect& dst, ZTRect& src) {
  return call<35>(dst, src);
}
ZTResult CViewIpcProxy::enableAutoConstrainScrolling() {
  return call<36>();
}
ZTResult CViewIpcProxy::setTranslation(int32_t x, int32_t y) {
  return call<37>(x, y);
}
ZTResult CViewIpcProxy::scroll(int32_t dx, int32_t dy) {
  return call<38>(dx, dy);
}
ZTResult CViewIpcProxy::registerListener(const std::shared_ptr<IViewListener>& listener) {
  return call<39>(listener);
}
ZTResult CViewIpcProxy::unregisterListener(const std::shared_ptr<IViewListener>& listener) {
  return call<40>(listener);
}
