// CFileTransferCustomerEntryPoint: the automation agent's hands on the customer's file transfer.
// It hands files to send and cancels to the customer's file-transfer UI, hears that UI's
// notifications one by one (onTransferEvent), and collects per transfer the status responses
// since its start; when a transfer reaches the status the agent asked for (and at once when it
// aborts or fails) the collected list answers the pending request.
//
// A transfer is keyed by its send cookie, negated for the sending direction, so the two
// directions of one cookie never meet; a cancel and its notification use the same key. One
// request is pending at a time; a replaced one hears an error. Answers go out with no lock held.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "automation/FileTransfer.pb.h"
#include "automation/QBNAgent.pb.h"
#include "automation/entrypoints/EntryPointAnswers.h"
#include "automation/entrypoints/QBNEntryPoint.h"
#include "runtime/containers/ZTContainer.h"

// The customer UI's side that the entry point drives. Lookups that find no UI answer 2020.
class IFileTransferSurface {
 public:
  virtual ~IFileTransferSurface() = default;
  virtual ZTResult setSourceDirectory(const ZTString& path) = 0;
  virtual ZTResult setDestinationDirectory(const ZTString& path) = 0;
  virtual ZTResult sendFiles(const std::list<ZTString>& paths) = 0;
  virtual ZTResult cancelTransfer(int32_t sendCookie, bool isReceiving) = 0;
  virtual int32_t getSessionToken() = 0;
  virtual int32_t getParticipantId() = 0;
};

class CFileTransferCustomerEntryPoint final : public QBNEntryPointLazy<CFileTransferCustomerEntryPoint> {
 public:
  static constexpr size_t kMaxTextBytes = 260;

  explicit CFileTransferCustomerEntryPoint(std::shared_ptr<IFileTransferSurface> surface);
  // For a surface that needs the entry point itself; only before the entry point is handed out.
  void setSurface(std::shared_ptr<IFileTransferSurface> surface) { surface_ = std::move(surface); }

  // application 202, module 45.
  static const QBNAgentLib::QBNAgent::Addressee& addressee();
  // The key of a transfer's payload record.
  static int32_t transferKey(const ZTContainer& record);

  // One notification of the file-transfer UI: its kind (0 start, 1 progress, 2 completed,
  // 3 cancelled, 4 aborted, 5 failed, 6 reset) and its payload record.
  void onTransferEvent(int32_t kind, const ZTContainer& payload);

  ZTResult setSourceDirectory(const TVQ::FileTransfer::SetSourceDirectoryCommand& command, std::string&);
  ZTResult setDestinationDirectory(const TVQ::FileTransfer::SetDestinationDirectoryCommand& command,
                                   const std::shared_ptr<IQBNAsyncCallback>&);
  ZTResult transfer(const TVQ::FileTransfer::TransferCommand& command,
                    const std::shared_ptr<IQBNAsyncCallback>& callback);
  ZTResult cancelTransfer(const TVQ::FileTransfer::CancelTransferCommand& command,
                          const std::shared_ptr<IQBNAsyncCallback>& callback);
  ZTResult waitForTransferStatus(const TVQ::FileTransfer::WaitForTransferStatusCommand& command,
                                 const std::shared_ptr<IQBNAsyncCallback>& callback);
  ZTResult getFiles(const TVQ::FileTransfer::GetFilesCommand&, const std::shared_ptr<IQBNAsyncCallback>&) {
    return ZTError::eNoError;
  }

 private:
  using Response = TVQ::FileTransfer::TransferStatusResponse;
  void keepPending(const std::shared_ptr<IQBNAsyncCallback>& callback);
  // Lock held: fills the response of one notification; false when the list is to be sent now.
  bool fillResponseLocked(int32_t kind, int32_t key, const ZTContainer& payload, Response& response);
  // Lock held: the key's list answers the pending request, when there is one.
  void takeListLocked(int32_t key, tvq::automation::QBNAnswer& answer);

  std::shared_ptr<IFileTransferSurface> surface_;
  std::mutex mutex_;  // guards everything below
  std::shared_ptr<IQBNAsyncCallback> pending_;
  ZTString sourceDirectory_;
  int32_t pendingNotify_ = TVQ::FileTransfer::FT_NONE;
  std::map<int32_t, int32_t> notifyByTransfer_;
  std::map<int32_t, int32_t> filesByTransfer_;
  std::map<int32_t, std::vector<Response>> responses_;
};
