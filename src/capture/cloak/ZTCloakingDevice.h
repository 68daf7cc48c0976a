// ZTCloakingDevice: hides chosen areas of the shared screen behind images or solid colours. The
// host's commands are queued (they return at once) and applied in order by the capture thread's
// next `applyCloak`, which also cuts cloaked areas out of the change region and lays the cloak
// images over the change record. One mutex orders the host's threads and the capture thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "capture/screen/ZTScreenChangeInfo.h"
#include "runtime/sync/ZTMutex.h"

struct ZTCloakInfo {
  // Relative to the capture rectangle; computed from the desktop area.
  ZTRect area;
  ZTRect desktopArea;
  std::shared_ptr<ZTImage> cloakImage;
  std::shared_ptr<ZTImage> outputImage;
  uint32_t fillColor = 0;
  uint32_t id = 0;
  bool enabled = true;
};
using ZTCloakList = std::vector<ZTCloakInfo>;

class ZTCloakingDevice {
 public:
  ZTCloakingDevice();

  ZTResult addCloak(const std::shared_ptr<ZTCloakList>& list, uint32_t& id);
  ZTResult updateCloak(uint32_t id, const std::shared_ptr<ZTCloakList>& list);
  ZTResult removeCloak(uint32_t id);
  ZTResult enableCloak(uint32_t id);
  ZTResult disableCloak(uint32_t id);
  ZTResult moveCloak(uint32_t id, int32_t dx, int32_t dy);
  ZTResult removeAllCloaks();

  void setCaptureRect(const ZTRect& rect);
  ZTResult setOutputInfo(int32_t bitsPerPixel, const std::shared_ptr<ZTColorInfo>& colorInfo);
  ZTResult applyCloak(const std::shared_ptr<ZTScreenChangeInfo>& change, bool fullUpdate);
  bool isPointCloaked(ZTPoint point);
  bool hasPendingChanges();
  // A copy of the entries, for inspection.
  std::vector<ZTCloakInfo> entries();

 private:
  struct Operation {
    int32_t kind;
    uint32_t id;
    std::shared_ptr<ZTCloakList> list;
    int32_t dx = 0, dy = 0;
  };

  ZTResult queue(Operation op);
  ZTResult prepareOutput(ZTCloakInfo& entry);
  ZTResult addCloak_(const std::shared_ptr<ZTCloakList>& list, uint32_t id, ZTRegion* region);
  ZTResult updateCloak_(uint32_t id, const std::shared_ptr<ZTCloakList>& list, ZTRegion* region);
  void removeCloak_(uint32_t id, ZTRegion* region);
  void enableCloak_(uint32_t id, bool enabled, ZTRegion* region);
  void moveCloak_(uint32_t id, int32_t dx, int32_t dy, ZTRegion* region);
  void apply(const Operation& op, ZTRegion* region);
  void splitUndersized(ZTCloakInfo& entry, std::vector<ZTCloakInfo>& fillers);

  ZTMutex mutex_;
  uint32_t nextId_ = 0;
  std::list<Operation> pending_;
  std::vector<ZTCloakInfo> cloaks_;
  ZTRect capture_;
  bool captureChanged_ = false;
  int32_t outputBpp_ = 0;
  std::shared_ptr<ZTColorInfo> outputInfo_;
};

// Desktop composition control. X offers no switch for a compositing manager, which is the case of
// a system without the window manager library: composition reads as off and cannot be changed.
class ZTDesktopComposition {
 public:
  // ZTStatus::eNo (1000).
  static ZTResultCode isCompositionEnabled() { return ZTStatus::eNo; }
  static ZTResult enableComposition(bool) { return ZTError::eNotImplemented; }
};

class ZTDisplaySelector {
 public:
  // All displays (value 0): the only selector this platform offers.
  static ZTResult getAllDisplaysSelector(std::shared_ptr<ZTDisplaySelector>& out);
  int32_t value = 0;
};
