#include "screenshare/host/CHost.h"

ZTResult CHost::setChannelOffset(int32_t offset, int32_t participantId) {
  return host_->setChannelOffset(offset, participantId);
}
ZTResult CHost::setCaptureRect(ZTRect rect) { return host_->setCaptureRect(rect.left, rect.top, rect.right, rect.bottom); }
ZTResult CHost::getCaptureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  return host_->getCaptureRect(left, top, right, bottom);
}
ZTResult CHost::getCompressionMode(int32_t& mode) { return host_->getCompressionMode(mode); }
ZTResult CHost::getCaptureLocalCursor(bool& on) { return host_->getCaptureLocalCursor(on); }
ZTResult CHost::getCaptureTransparency(bool& on) { return host_->getCaptureTransparency(on); }
ZTResult CHost::setCacheTiles(bool on) { return host_->setCacheTiles(on); }
ZTResult CHost::getCacheTiles(bool& on) { return host_->getCacheTiles(on); }
ZTResult CHost::setBlockRemoteKeyInput(bool on) { return host_->setBlockRemoteKeyInput(on); }

ZTResult CHost::addCloakInfo(const ZTCloakList& records, int32_t& cloakId) {
  uint32_t id = static_cast<uint32_t>(cloakId);
  const ZTResult r = host_->addCloakInfo(std::make_shared<ZTCloakList>(records), id);
  cloakId = static_cast<int32_t>(id);
  return r;
}
ZTResult CHost::updateCloakInfo(int32_t cloakId, const ZTCloakList& records) {
  return host_->updateCloakInfo(static_cast<uint32_t>(cloakId), std::make_shared<ZTCloakList>(records));
}
ZTResult CHost::removeCloakInfo(int32_t cloakId) { return host_->removeCloakInfo(static_cast<uint32_t>(cloakId)); }
ZTResult CHost::enableCloak(int32_t cloakId) { return host_->enableCloak(static_cast<uint32_t>(cloakId)); }
ZTResult CHost::disableCloak(int32_t cloakId) { return host_->disableCloak(static_cast<uint32_t>(cloakId)); }
ZTResult CHost::moveCloak(int32_t cloakId, int32_t dx, int32_t dy) {
  return host_->moveCloak(static_cast<uint32_t>(cloakId), dx, dy);
}

ZTResult CHost::setLocalAnnotationTool(int32_t tool) { return host_->setLocalAnnotationTool(tool); }
ZTResult CHost::eraseAnnotations(int32_t participantId) { return host_->eraseAnnotations(participantId); }
ZTResult CHost::restoreAnnotations() { return host_->restoreAnnotations(); }
ZTResult CHost::initLocalAnnotator(int32_t participantId, int32_t colour, const ZTString& name, int32_t window) {
  return host_->initLocalAnnotator(participantId, colour, name, static_cast<uint32_t>(window));
}
ZTResult CHost::alwaysAskBeforeSendingScreenUpdates(bool on) { return host_->alwaysAskBeforeSendingScreenUpdates(on); }
ZTResult CHost::sendReplyToRequestToTestScreenRectForIntruder(int32_t value, bool intruder) {
  return host_->sendReplyToRequestToTestScreenRectForIntruder(value, intruder);
}
ZTResult CHost::setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) {
  return host_->setSession(session, participantId);
}
ZTResult CHost::startScreenCapture() { return host_->startScreenCapture(); }
ZTResult CHost::stopScreenCapture() { return host_->stopScreenCapture(); }
ZTResult CHost::pauseScreenCapture() { return host_->pauseScreenCapture(); }
ZTResult CHost::resumeScreenCapture() { return host_->resumeScreenCapture(); }
ZTResult CHost::setCompressionMode(int32_t mode) { return host_->setCompressionMode(mode); }
ZTResult CHost::setCaptureLocalCursor(bool on) { return host_->setCaptureLocalCursor(on); }
ZTResult CHost::setCaptureTransparency(bool on) { return host_->setCaptureTransparency(on); }
ZTResult CHost::sendCtrlAltDel() { return host_->sendCtrlAltDel(); }
ZTResult CHost::addInputter(int32_t participantId) { return host_->addInputter(participantId); }
ZTResult CHost::removeInputter(int32_t participantId) { return host_->removeInputter(participantId); }
ZTResult CHost::addAnnotator(int32_t participantId, int32_t colour, const ZTString& name) {
  return host_->addAnnotator(participantId, colour, name);
}
ZTResult CHost::removeAnnotator(int32_t participantId) { return host_->removeAnnotator(participantId); }

ZTResult CHost::setUseThumbnailCache(bool on) { return host_->setUseThumbnailCache(on); }
ZTResult CHost::setThumbnailMaxSize(int32_t size) { return host_->setThumbnailMaxSize(size); }
ZTResult CHost::setThumbnailSize(const ZTSize& size, uint32_t colour) {
  return host_->setThumbnailSize(size.width, size.height, colour);
}
ZTResult CHost::setThumbnailMinUpdateInterval(int32_t ms) { return host_->setThumbnailMinUpdateInterval(ms); }
ZTResult CHost::getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) {
  return host_->getThumbnail(epoch, image);
}
ZTResult CHost::drawThumbnail(int32_t, int32_t, ZTRect) { return ztErrorAt(ZTError::eUnexpected, ZT_HERE); }
ZTResult CHost::purgeThumbnails(int32_t epoch) { return host_->purgeThumbnails(epoch); }
ZTResult CHost::getMostRecentThumbnailEpochID(int32_t& epoch) { return host_->getMostRecentThumbnailEpochID(epoch); }

ZTResult CHost::setInactivityTimeout(int32_t seconds) { return host_->setInactivityTimeout(seconds); }
ZTResult CHost::getInactivityTimeout(int32_t& seconds) { return host_->getInactivityTimeout(seconds); }
ZTResult CHost::logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) {
  return host_->logonUser(domain, user, password);
}
ZTResult CHost::registerListener(const std::shared_ptr<IHostListener>& listener) {
  return host_->registerListener(listener);
}
ZTResult CHost::unregisterListener(const std::shared_ptr<IHostListener>& listener) {
  return host_->unregisterListener(listener);
}
ZTResult CHost::setMouseDistanceThreshold(int32_t pixels) { return host_->setMouseDistanceThreshold(pixels); }
