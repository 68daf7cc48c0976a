// The host's thumbnail and annotation operations: forwarded to their objects when those exist.
#include "screenshare/host/CHostPlugin.h"

namespace {

template <typename Call>
ZTResult withCache(ZTMutex& lock, const std::weak_ptr<ZTScreenThumbnailCache>& weak, Call call) {
  ZTGuard<ZTMutex> guard(&lock);
  std::shared_ptr<ZTScreenThumbnailCache> cache = weak.lock();
  if (!cache) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  ZTResult r = call(*cache);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

}  // namespace

ZTResult CHostPlugin::setUseThumbnailCache(bool on) {
  return withCache(lock_, thumbnails_, [on](ZTScreenThumbnailCache& c) { return c.setIsActive(on); });
}

ZTResult CHostPlugin::setThumbnailMaxSize(int32_t size) {
  return withCache(lock_, thumbnails_, [size](ZTScreenThumbnailCache& c) { return c.setMaxThumbnailSize(size); });
}

ZTResult CHostPlugin::setThumbnailSize(int32_t width, int32_t height, uint32_t colour) {
  return withCache(lock_, thumbnails_,
                   [=](ZTScreenThumbnailCache& c) { return c.setThumbnailSize(ZTSize{width, height}, colour); });
}

ZTResult CHostPlugin::setThumbnailMinUpdateInterval(int32_t ms) {
  return withCache(lock_, thumbnails_, [ms](ZTScreenThumbnailCache& c) { return c.setMinUpdateInterval(ms); });
}

ZTResult CHostPlugin::getThumbnail(int32_t& epoch, std::shared_ptr<ZTImage>& image) {
  return withCache(lock_, thumbnails_, [&](ZTScreenThumbnailCache& c) {
    image = c.getThumbnail(epoch);
    return image ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
  });
}

ZTResult CHostPlugin::purgeThumbnails(int32_t epoch) {
  return withCache(lock_, thumbnails_, [epoch](ZTScreenThumbnailCache& c) { return c.discardThumbnails(epoch); });
}

ZTResult CHostPlugin::getMostRecentThumbnailEpochID(int32_t& epoch) {
  return withCache(lock_, thumbnails_, [&epoch](ZTScreenThumbnailCache& c) {
    epoch = c.getLastEpoch();
    return ZTResult(ZTError::eNoError);
  });
}

ZTResult CHostPlugin::eraseAnnotations(int32_t participant) {
  if (!annotations_) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  annotations_->eraseAnnotations(participant);
  return ZTError::eNoError;
}

ZTResult CHostPlugin::restoreAnnotations() {
  if (!annotations_) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  annotations_->restoreAnnotations();
  return ZTError::eNoError;
}

ZTResult CHostPlugin::initLocalAnnotator(int32_t participant, int32_t colour, const ZTString& name, uint64_t window) {
  if (!annotations_) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  ZTResult r = annotations_->initLocalAnnotator(participant, static_cast<uint32_t>(colour), name, window);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
