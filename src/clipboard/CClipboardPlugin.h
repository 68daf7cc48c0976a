// CClipboardPlugin: the plug-in "CLIPBOARD". It shares the clipboard text of the user's session:
// another program's change becomes a newClipboardDataAvailableEvent with the text in a
// CClipboardData record; setClipboardData puts a record's text on the local clipboard. Session
// control is the listener that carries the records between the participants.
//
// The clipboard interface and its listener are the inter-process binding's own (IClipboard and
// IClipboardListener); the plug-in is written over them as `Clipboard` and `Listener`, so that it
// does not build on the bindings, and the process that serves it names the real ones.
//
// IClipboard calls come on RPC threads and the change on the platform part's thread; the plug-in
// holds no lock of its own: the listener list has one. Events go to the executor, each listener
// with its own copy of the record.
#pragma once

#include <memory>
#include <new>

#include "clipboard/CClipboardData.h"
#include "clipboard/IClipboardImpl.h"
#include "pal/base/PalTypes.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/IPlugin.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTLog.h"

// {87206BDA-1246-7A8A-1C54-337CA15753FE}
inline constexpr pal::GUID kClipboardInterfaceId = {0x87206BDA, 0x1246, 0x7A8A, {0x1C, 0x54, 0x33, 0x7C, 0xA1, 0x57, 0x53, 0xFE}};
inline constexpr const char16_t* kClipboardPluginName = u"CLIPBOARD";

template <class Clipboard, class Listener>
class CClipboardPlugin : public CRemotableObject<IPlugin>,
                         public CRemotableObject<Clipboard>,
                         public IClipboardImplListener,
                         public std::enable_shared_from_this<CClipboardPlugin<Clipboard, Listener>> {
 public:
  // On the plug-in application's executor.
  CClipboardPlugin() : CClipboardPlugin(applicationExecutor()) {}
  explicit CClipboardPlugin(std::shared_ptr<ZTDynamicThreadPool> executor)
      : listeners_(u"CClipboardPlugin Listeners", std::move(executor)) {}
  ~CClipboardPlugin() override {
    if (clearOnDestruction_ && impl_) impl_->clearClipboard();
    impl_.reset();
  }

  using CRemotableObject<IPlugin>::isProxy;
  using CRemotableObject<IPlugin>::isAlive;
  using CRemotableObject<IPlugin>::getObjectId;
  using CRemotableObject<IPlugin>::getProcessId;
  using CRemotableObject<IPlugin>::cloneIpcPointer;

  // IClipboard for its id; 2026 for any other.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override {
    out.reset();
    if (interfaceId != kClipboardInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    out = std::static_pointer_cast<Clipboard>(this->shared_from_this());
    return ZTError::eNoError;
  }

  ZTResult initialize(bool clearOnDestruction) override {
    clearOnDestruction_ = clearOnDestruction;
    impl_.reset();
    ClipboardImplFactory* factory = ClipboardImplFactory::instance();
    std::unique_ptr<IClipboardImpl> made;
    if (factory) factory->create(made);
    if (!made) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - failed to create platform specific object",
            u"CClipboardPlugin::initialize()");
      return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    }
    impl_ = std::move(made);
    const ZTResult r = impl_->initialize(this);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }

  ZTResult setClipboardData(const ZTContainer& data) override {
    ZTContainer text;
    const ZTResult r = CClipboardData(data).decode(text);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (!impl_) return r;
    const ZTResult set = impl_->setClipboard(text);
    return set.isError() ? ztResultAt(set, ZT_HERE) : set;
  }

  ZTResult clearClipboard() override { return impl_ ? impl_->clearClipboard() : ZTResult(ZTError::eNoError); }

  ZTResult registerListener(const std::shared_ptr<Listener>& listener) override {
    const ZTResult r = listeners_.registerListener(listener);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  ZTResult unregisterListener(const std::shared_ptr<Listener>& listener) override {
    return listeners_.removeListener(listener);
  }

  ZTResult localClipboardChanged(const ZTContainer& textContainer) override {
    ZTContainer limited(textContainer);
    ZTString text;
    limited.getString(kClipboardTextMember, text);
    limited.setString(kClipboardTextMember, CClipboardData::limitText(text));
    CClipboardData record;
    const ZTResult r = record.encode(limited);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    listeners_.notify(&Listener::newClipboardDataAvailableEvent, static_cast<const ZTContainer&>(record));
    return ZTError::eNoError;
  }

  // The platform part (tests look at it).
  IClipboardImpl* platform() const { return impl_.get(); }

 private:
  static std::shared_ptr<ZTDynamicThreadPool> applicationExecutor() {
    CPluginApplication* application = CPluginApplication::instance();
    return application ? application->getExecutor() : nullptr;
  }

  std::unique_ptr<IClipboardImpl> impl_;
  bool clearOnDestruction_ = false;
  ListenersManagerBase<Listener> listeners_;
};
