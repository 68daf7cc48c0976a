// CFileTransferPlugin: the plug-in "FILETRANSFER" of the user's medium (or high) process. It
// serves the file-transfer control (session control), the file-transfer interface (the customer
// UI) and an activity subject (session control's inactivity monitor) of the inter-process
// bindings; each forwards one to one to the plug-in's core,
// which keeps a data-pipe manager per partner. Each served side is a sub-object of its own with
// its own object id; the references handed out keep the whole plug-in alive.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "ipc/customer/FileTransferIpc.h"
#include "processes/plugins/IPlugin.h"
#include "processes/rpc/IRemotable.h"
#include "sessioncontrol/plugin/IActivitySubjectEx.h"
#include "transfer/plugin/CFileTransferCore.h"

inline constexpr const char16_t* kFileTransferPluginName = u"FILETRANSFER";

class CFileTransferPlugin : public CRemotableObject<IPlugin>, public std::enable_shared_from_this<CFileTransferPlugin> {
 public:
  // Listener deliveries and the pipes' work run on the plug-in's own pool.
  CFileTransferPlugin();
  ~CFileTransferPlugin() override;
  CFileTransferPlugin(const CFileTransferPlugin&) = delete;
  CFileTransferPlugin& operator=(const CFileTransferPlugin&) = delete;

  // The control, the transfer or the activity-subject side for their ids; 2026 for any other.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;

  CFileTransferCore& core() { return *core_; }

 private:
  class Control : public CRemotableObject<IFileTransferControl> {
   public:
    explicit Control(CFileTransferCore& core) : core_(core) {}
    ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) override;
    ZTResult connectTo(int32_t participantId) override;
    ZTResult participantLeft(int32_t participantId) override;

   private:
    CFileTransferCore& core_;
  };

  class Transfer : public CRemotableObject<IFileTransfer> {
   public:
    explicit Transfer(CFileTransferCore& core) : core_(core) {}
    ZTResult sendFiles(const std::list<ZTString>& files, int32_t participantId, int32_t& sendCookie) override;
    ZTResult setTargetDirectory(const ZTString& directory, int32_t participantId, int32_t sendCookie) override;
    ZTResult setOverWrite(int32_t participantId, int32_t overwrite, int32_t sendCookie) override;
    ZTResult abortTransfer(bool notifyPeer) override;
    ZTResult cancelSend(int32_t participantId, int32_t sendCookie) override;
    ZTResult cancelReceive(int32_t participantId, int32_t sendCookie) override;
    // An empty listener gives 2021, one already registered 2009.
    ZTResult registerListener(const std::shared_ptr<IFileTransferListener>& listener) override;
    ZTResult unregisterListener(const std::shared_ptr<IFileTransferListener>& listener) override;

   private:
    CFileTransferCore& core_;
    // The core's listener for each registered binding listener, so that it can be removed again.
    std::mutex listenersMutex_;
    std::map<std::shared_ptr<IFileTransferListener>, std::shared_ptr<IFileTransferEvents>> listeners_;
  };

  // The seconds since the last pipe activity of any partner.
  class ActivitySubject : public CRemotableObject<IActivitySubjectEx> {
   public:
    explicit ActivitySubject(CFileTransferCore& core) : core_(core) {}
    ZTResult getTimeSinceActivity(int32_t& seconds) override;

   private:
    CFileTransferCore& core_;
  };

  std::shared_ptr<ZTThreadPool> pool_;
  std::shared_ptr<CFileTransferCore> core_;
  Control control_;
  Transfer transfer_;
  ActivitySubject activity_;
};
