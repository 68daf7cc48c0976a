// DataPipeManager: the file transfers between this participant and one partner, over one data
// pipe on one unicast stream of the session. It speaks the managers' command protocol with the
// partner's manager, keeps the book of sends and receives, and turns everything into
// notifications for one listener.
//
// Lock rule: the manager's mutex is never held while calling into the pipe's send or receive
// side (the pipe calls the manager with its own locks held); commands only queue frames.
#pragma once
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pal/files/PalTree.h"
#include "runtime/threads/ZTThreadPool.h"
#include "session/mcapi/IMSession.h"
#include "transfer/manager/IFileTransferEvents.h"
#include "transfer/pipe/JDataPipe.h"
#include "transfer/records/FileTransferNotification.h"

class MCDataPortalUnicastStream;

class DataPipeManager : public IDataPipeListener, public std::enable_shared_from_this<DataPipeManager> {
 public:
  // The manager's own side markers (not the pipe's).
  static constexpr int32_t kSending = 33369;
  static constexpr int32_t kReceiving = 33370;
  static constexpr int32_t kReadyWaitMs = 10000;

  DataPipeManager(const std::shared_ptr<IFileTransferEvents>& listener, std::shared_ptr<ZTThreadPool> pool);
  ~DataPipeManager() override;

  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t localId, int32_t partnerId);
  ZTResult openPipe();
  ZTResult sendHello();
  ZTResult abortTransfers(bool notifyPeer);
  bool closePipe();
  void shutdown();
  ZTResult waitOnPipeReady(int32_t ms);
  ZTResult getTimeSinceActivity(uint32_t& seconds);
  ZTResult sendPipeCommand(uint8_t code, const ZTString& payload);

  // Sending.
  ZTResult sendFiles(const std::list<ZTString>& paths, int32_t& sendCookie);
  ZTResult cancelSend(int32_t sendCookie);
  ZTResult cancelSendTask(int32_t sendCookie);
  // Receiving.
  ZTResult setTargetDirectory(const ZTString& folder, int32_t sendCookie);
  ZTResult setOverWrite(int32_t mode, int32_t sendCookie);
  ZTResult cancelReceive(int32_t sendCookie);

  ZTResult handlePipeNotification(const PipeNotice& notice) override;
  static std::u16string streamName(int32_t a, int32_t b);
  // The next send cookie and job id of the process (first 16 and 11).
  static int32_t nextSendCookie();
  static int32_t nextJobId();

 private:
  struct Item {
    CFileDescriptor descriptor;
    std::string local;
    uint64_t size = 0;
  };
  struct SendEntry {
    std::vector<std::string> sources;
    std::vector<Item> built;
    std::vector<Item> queued;
    int32_t filesDone = 0, totalFiles = 0;
    int64_t bytesSent = 0, totalBytes = 0;
    int32_t state = 0;
    bool handOverRunning = false;
  };
  struct ReceiveEntry {
    int32_t listSize = 0, filesDone = 0, totalFiles = 0;
    int64_t bytesDone = 0, totalSize = 0;
    ZTString sourceFolderName;
    int32_t mode = 0;
  };
  struct Folder {
    std::shared_ptr<pal::TreeDir> dir;
    ZTString shown;  // local form, ending with "/"
  };

  void openPipeTask();
  ZTResult queueTask(const char16_t* name, int32_t cookie, void (DataPipeManager::*work)(int32_t));
  ZTResult handlePipeEvent_(const ZTPipeEvent& event);
  ZTResult handlePipeCommand_(uint8_t code, const ZTMemBlockPtr& data);
  void onFailed(const ZTPipeEvent& event);
  void onError76(const ZTString& payload);
  void setReady(bool ready);

  // Notifications.
  void notifyStatus(const ZTString& file, int64_t bytes, int32_t cookie, int64_t total, int32_t files, bool receiving);
  void notifyError(const ZTString& description, int32_t side, int32_t cookie, int32_t type);
  void notifyIdentity(bool done, int32_t cookie, int32_t side);
  void notifyPrepare(const ZTString& folder, int32_t cookie, int32_t side);
  void notifyExists(const ZTString& path, int32_t cookie);
  void notifyAborted();
  CFileDescriptor describe(const ZTString* absName, const int32_t* cookie) const;

  // Sending (DataPipeManagerSend.cpp).
  void setRemoteTargetDirectoryTask(int32_t cookie);
  void sendFilesTask(int32_t cookie);
  ZTResult addFolderEntries(const std::string& path, int64_t& total, int32_t& files, int32_t selection,
                            std::vector<Item>& built, const std::string& sourceFolder, int32_t cookie);
  ZTResult notifyReceiverAndCreateRemoteFolders(int32_t cookie);
  void announceTask(int32_t cookie);
  void addFilesToSendQueue(int32_t cookie);
  void cancelBatchTask(int32_t cookie);
  ZTResult sendFile(const Item& item, int32_t cookie);
  bool isSendCancelled(int32_t cookie);
  void setSendState(int32_t cookie, int32_t state);
  ZTResult handleSendCommand(uint8_t code, const ZTString& payload, bool& handled);
  void handleSendEvent(const ZTPipeEvent& event);

  // Receiving (DataPipeManagerRecv.cpp).
  ZTResult handleReceiveCommand(uint8_t code, const ZTString& payload, bool& handled);
  void onItemFolder(const ZTString& payload);
  void handleReceiveEvent(const ZTPipeEvent& event);
  void onReceiveRequest(const ZTPipeEvent& event);
  void onPushPending(const ZTPipeEvent& event);
  void denyCounted(const ZTPipeEvent& event, int32_t cookie);

  std::shared_ptr<JDataPipe> pipe_;
  std::shared_ptr<MCDataPortalUnicastStream> stream_;
  std::mutex readyMutex_;
  std::condition_variable readyEvent_;
  bool ready_ = false;
  std::recursive_mutex dataPipeMutex_;
  std::condition_variable_any cancelCondition_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t partnerId_ = 0;
  int32_t localId_ = 0;
  std::map<int32_t, SendEntry> sendEntries_;
  std::map<int32_t, ReceiveEntry> receiveEntries_;
  std::map<int32_t, Folder> destFolders_;
  std::map<int32_t, Folder> itemFolders_;
  // Items whose folder path the peer sent was refused: their pushes are denied.
  std::set<int32_t> refusedJobs_;
  std::weak_ptr<IFileTransferEvents> listener_;
  std::shared_ptr<ZTThreadPool> pool_;
};
