#include "capture/cloak/ZTCloakingDevice.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "capture/cloak/ZTCloakPixels.h"
#include "capture/image/ZTDrawingWin32.h"
#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTLog.h"

namespace {

enum Kind : int32_t { kAdd = 0, kUpdate = 1, kRemove = 2, kEnable = 3, kDisable = 4, kMove = 5 };

void joinRegion(ZTRegion* region, const ZTRect& area) {
  if (region) region->unionRect(area);
}

}  // namespace

ZTCloakingDevice::ZTCloakingDevice() : mutex_(u"ZTCloakingDevice") {}

ZTResult ZTCloakingDevice::queue(Operation op) {
  std::lock_guard<ZTMutex> hold(mutex_);
  pending_.push_back(std::move(op));
  return ZTError::eNoError;
}

ZTResult ZTCloakingDevice::addCloak(const std::shared_ptr<ZTCloakList>& list, uint32_t& id) {
  std::lock_guard<ZTMutex> hold(mutex_);
  id = ++nextId_;
  pending_.push_back({kAdd, id, list});
  return ZTError::eNoError;
}

ZTResult ZTCloakingDevice::updateCloak(uint32_t id, const std::shared_ptr<ZTCloakList>& list) {
  return queue({kUpdate, id, list});
}

ZTResult ZTCloakingDevice::removeCloak(uint32_t id) { return queue({kRemove, id, nullptr}); }

ZTResult ZTCloakingDevice::enableCloak(uint32_t id) { return queue({kEnable, id, nullptr}); }

ZTResult ZTCloakingDevice::disableCloak(uint32_t id) { return queue({kDisable, id, nullptr}); }

ZTResult ZTCloakingDevice::moveCloak(uint32_t id, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return ZTError::eNoError;
  std::lock_guard<ZTMutex> hold(mutex_);
  for (Operation& op : pending_) {
    if (op.kind == kMove && op.id == id) {
      op.dx += dx;
      op.dy += dy;
      return ZTError::eNoError;
    }
  }
  pending_.push_back({kMove, id, nullptr, dx, dy});
  return ZTError::eNoError;
}

ZTResult ZTCloakingDevice::removeAllCloaks() {
  std::lock_guard<ZTMutex> hold(mutex_);
  cloaks_.clear();
  return ZTError::eNoError;
}

void ZTCloakingDevice::setCaptureRect(const ZTRect& rect) {
  std::lock_guard<ZTMutex> hold(mutex_);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s --> new[%s] rect%s", u"ZTCloakingDevice::setCaptureRect()",
        captureChanged_ ? u"true" : u"false", rect.toString().c_str());
  capture_ = rect;
  captureChanged_ = true;
}

ZTResult ZTCloakingDevice::prepareOutput(ZTCloakInfo& e) {
  if (!outputInfo_) return ZTError::eBadParameter;
  if (!e.cloakImage) return ZTError::eNotInitialized;
  const int32_t D = outputBpp_;
  auto same = [this](const std::shared_ptr<ZTImage>& image) {
    return image && image->getBitsPerPixel() == outputBpp_ &&
           (outputBpp_ != 8 || outputInfo_->colorTableEquals(image->getColorInfo().get()));
  };
  if (same(e.cloakImage)) {
    e.outputImage = e.cloakImage;
    return ZTError::eNoError;
  }
  if (same(e.outputImage)) return ZTError::eNoError;
  auto image = ZTImageUtils::createImage(e.cloakImage->getSize(), D, D == 32 || D == 24 ? nullptr : outputInfo_);
  if (!image) return ZTError::eNoMemory;
  ZTResult r = ztConvertCloakPixels(image.get(), e.cloakImage);
  if (r.isError()) return r;
  e.outputImage = image;
  return ZTError::eNoError;
}

ZTResult ZTCloakingDevice::setOutputInfo(int32_t bits, const std::shared_ptr<ZTColorInfo>& info) {
  std::lock_guard<ZTMutex> hold(mutex_);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s --> bpp[%d]", u"ZTCloakingDevice::setOutputInfo()", bits);
  outputBpp_ = bits;
  outputInfo_ = info;
  for (ZTCloakInfo& e : cloaks_) prepareOutput(e);
  return ZTError::eNoError;
}

void ZTCloakingDevice::splitUndersized(ZTCloakInfo& e, std::vector<ZTCloakInfo>& fillers) {
  const ZTRect full = e.area;
  const ZTSize size = e.cloakImage->getSize();
  if (size.width >= full.width() && size.height >= full.height()) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"cloak image is smaller than cloaked area...");
  const int32_t w = std::min(size.width, full.width()), h = std::min(size.height, full.height());
  const int32_t dx = e.desktopArea.left - e.area.left, dy = e.desktopArea.top - e.area.top;
  e.area = {full.left, full.top, full.left + w, full.top + h};
  e.desktopArea = e.area;
  e.desktopArea.offset(dx, dy);
  const ZTRect strips[2] = {{e.area.right, full.top, full.right, e.area.bottom},
                            {full.left, e.area.bottom, full.right, full.bottom}};
  for (const ZTRect& s : strips) {
    if (s.isEmpty()) continue;
    ZTCloakInfo f;
    f.id = e.id;
    f.area = s;
    f.desktopArea = s;
    f.desktopArea.offset(dx, dy);
    f.enabled = true;
    // Black at once: the strips are output immediately, as the real pixels under them were sent.
    f.cloakImage = ZTImageUtils::createImage(s.getSize(), 8, ZTColorInfo::create256ColorPalette());
    if (f.cloakImage) std::memset(f.cloakImage->getBits(), 0, f.cloakImage->getDataSize());
    fillers.push_back(f);
  }
}

ZTResult ZTCloakingDevice::addCloak_(const std::shared_ptr<ZTCloakList>& list, uint32_t id, ZTRegion* region) {
  if (!list) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ZTCloakingDevice::addCloak_() cloakList=NULL");
    return ZTError::eBadParameter;
  }
  for (ZTCloakInfo e : *list) {
    e.id = id;
    e.area = e.desktopArea;
    e.area.offset(-capture_.left, -capture_.top);
    if (e.enabled) joinRegion(region, e.area);
    std::vector<ZTCloakInfo> fillers;
    if (e.cloakImage) {
      splitUndersized(e, fillers);
    } else {
      e.cloakImage = ZTImageUtils::createImage(e.area.getSize(), 32);
      if (!e.cloakImage) return ZTError::eNoMemory;
      ZTDrawingWin32::fillImage(e.cloakImage.get(), e.fillColor);
    }
    for (ZTCloakInfo& f : fillers) {
      prepareOutput(f);
      cloaks_.push_back(f);
    }
    prepareOutput(e);
    cloaks_.push_back(e);
  }
  return ZTError::eNoError;
}

void ZTCloakingDevice::removeCloak_(uint32_t id, ZTRegion* region) {
  for (const ZTCloakInfo& e : cloaks_) {
    if (e.id == id) joinRegion(region, e.area);
  }
  cloaks_.erase(std::remove_if(cloaks_.begin(), cloaks_.end(), [id](const ZTCloakInfo& e) { return e.id == id; }),
                cloaks_.end());
}

ZTResult ZTCloakingDevice::updateCloak_(uint32_t id, const std::shared_ptr<ZTCloakList>& list, ZTRegion* region) {
  if (!list) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ZTCloakingDevice::updateCloak_(%d) no entries found.", id);
    return ZTError::eBadParameter;
  }
  bool found = false, anyEnabled = false;
  for (const ZTCloakInfo& e : cloaks_) {
    if (e.id != id) continue;
    found = true;
    anyEnabled = anyEnabled || e.enabled;
  }
  if (!found) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ZTCloakingDevice::updateCloak_(ID=%d) no entries found.", id);
    return ZTError::eBadParameter;
  }
  removeCloak_(id, region);
  auto copy = std::make_shared<ZTCloakList>(*list);
  if (!anyEnabled) {
    for (ZTCloakInfo& e : *copy) e.enabled = false;
  }
  return addCloak_(copy, id, region);
}

void ZTCloakingDevice::enableCloak_(uint32_t id, bool enabled, ZTRegion* region) {
  int32_t affected = 0;
  for (ZTCloakInfo& e : cloaks_) {
    if (e.id != id) continue;
    e.enabled = enabled;
    joinRegion(region, e.area);
    ++affected;
  }
  if (!enabled) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"ZTCloakingDevice::disableCloak(%d) [%d]items affected.", id, affected);
  }
}

void ZTCloakingDevice::moveCloak_(uint32_t id, int32_t dx, int32_t dy, ZTRegion* region) {
  for (ZTCloakInfo& e : cloaks_) {
    if (e.id != id) continue;
    const ZTRect old = e.area;
    e.desktopArea.offset(dx, dy);
    e.area = e.desktopArea;
    e.area.offset(-capture_.left, -capture_.top);
    if (e.enabled) {
      joinRegion(region, old);
      joinRegion(region, e.area);
    }
  }
}

void ZTCloakingDevice::apply(const Operation& op, ZTRegion* region) {
  switch (op.kind) {
    case kAdd: addCloak_(op.list, op.id, region); break;
    case kUpdate: updateCloak_(op.id, op.list, region); break;
    case kRemove: removeCloak_(op.id, region); break;
    case kEnable: enableCloak_(op.id, true, region); break;
    case kDisable: enableCloak_(op.id, false, region); break;
    case kMove: moveCloak_(op.id, op.dx, op.dy, region); break;
    default: break;
  }
}

ZTResult ZTCloakingDevice::applyCloak(const std::shared_ptr<ZTScreenChangeInfo>& change, bool fullUpdate) {
  std::lock_guard<ZTMutex> hold(mutex_);
  if (!change) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- changeInfoPtr is NULL", u"ZTCloakingDevice::applyCloak()");
    return ZTError::eBadParameter;
  }
  ZTRegion* region = fullUpdate ? nullptr : change->region.get();
  if (!pending_.empty() || captureChanged_) {
    if (captureChanged_) {
      for (ZTCloakInfo& e : cloaks_) {
        e.area = e.desktopArea;
        e.area.offset(-capture_.left, -capture_.top);
      }
      captureChanged_ = false;
    }
    if (region) {
      for (const ZTCloakInfo& e : cloaks_) {
        const bool queued = std::any_of(pending_.begin(), pending_.end(), [&e](const Operation& op) { return op.id == e.id; });
        if (e.enabled && !queued) region->subtractRect(e.area);
      }
    }
    for (const Operation& op : pending_) apply(op, region);
    pending_.clear();
  } else if (region) {
    for (const ZTCloakInfo& e : cloaks_) {
      if (e.enabled) region->subtractRect(e.area);
    }
  }
  for (const ZTCloakInfo& e : cloaks_) {
    if (e.enabled && e.outputImage) change->addImage(e.outputImage, e.area);
  }
  return ZTError::eNoError;
}

bool ZTCloakingDevice::isPointCloaked(ZTPoint p) {
  std::lock_guard<ZTMutex> hold(mutex_);
  return std::any_of(cloaks_.begin(), cloaks_.end(), [p](const ZTCloakInfo& e) { return e.enabled && e.area.containsPoint(p); });
}

bool ZTCloakingDevice::hasPendingChanges() {
  std::lock_guard<ZTMutex> hold(mutex_);
  return !pending_.empty() || captureChanged_;
}

std::vector<ZTCloakInfo> ZTCloakingDevice::entries() {
  std::lock_guard<ZTMutex> hold(mutex_);
  return cloaks_;
}

ZTResult ZTDisplaySelector::getAllDisplaysSelector(std::shared_ptr<ZTDisplaySelector>& out) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - ZTDisplaySelector is not yet supported on Windows.",
        u"ZTDisplaySelector::getAllDisplaysSelector()");
  out.reset(new (std::nothrow) ZTDisplaySelector());
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}
