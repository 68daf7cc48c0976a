// JCredentialsStorePool: the proxy credentials of the process, by (scheme, realm) and (scheme,
// proxy address). Sessions take credentials from memory at once; an acquisition that finds none
// asks the user through the dialog provider, one dialog at a time, and every request waiting for
// the same keys gets the one answer. Credentials the user chose to keep are saved under the
// protected AuthInfo key and loaded again at start (JCredentialsStore.cpp).
//
// Concurrency: called from the network scheduler's thread (sessions, requests) and from the
// store's two workers (the dialog, and its cancel while it shows). One lock guards everything;
// callbacks run after it is released, or through the requests' events on their scheduler. Made
// with make (the requests hold it weakly); shutDown before the last reference goes.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "net/auth/JCredentialsTasks.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/sync/ZTCriticalSection.h"

class ZTDynamicThreadPool;
class ZTRegistryEntry;

namespace comm::dodiv {

class DOdivConfig;

class JCredentialsStorePool : public JCredentialsSource,
                              public JCredentialsDialogSink,
                              public JCredentialsRequestSink,
                              public std::enable_shared_from_this<JCredentialsStorePool> {
 public:
  static std::shared_ptr<JCredentialsStorePool> make();
  JCredentialsStorePool();
  ~JCredentialsStorePool() override;

  bool hasCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) override;
  void getCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                      JCredentialsCallback* callback) override;
  // Without credentials and without a dialog provider: 2007 "User credentials UI not installed".
  void acquireCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative, JScheduler& scheduler,
                          int32_t timeLimitMs, JCredentialsCallback* callback) override;
  void cancelRequest(const JCredentialsKey& key, const JCredentialsKey& alternative, JScheduler& scheduler,
                     JCredentialsCallback* callback) override;
  // The saved form is rewritten at the next save only.
  void removeCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) override;

  // Null: no dialog (waiting requests stay until their time is up).
  void setDialogProvider(std::shared_ptr<JCredentialsDialogProvider> dialog);
  // Where the AuthInfo key is found.
  void setRegistry(std::shared_ptr<DOdivConfig> config);
  // The saved credentials, replacing what the map held.
  void load();
  // load, then every waiting request whose keys are now known gets its credentials.
  void loadAndAnswer();
  // Closes a dialog that shows and waits for it; afterwards no dialog starts.
  void shutDown();

  void storeCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                        const JStoredCredentials& stored) override;
  void cancelRequests(const JCredentialsKey& key, const JCredentialsKey& alternative) override;
  void failRequests(const JCredentialsKey& key, const JCredentialsKey& alternative, const ZTResult& result) override;

  bool withdrawRequest(const JAcquisitionReportTaskTrigger& request) override;
  void requestReported(const JAcquisitionReportTaskTrigger& request) override;

  // The byte form of the saved records (the "Data" value before Base64): per record the scheme,
  // qualifier, user name, password and domain, then "quiet", each UTF-8 and a zero byte.
  static ZTResult encodeRecords(const std::map<JCredentialsKey, JStoredCredentials>& entries, ZTMemBlock& bytes);
  // Every complete record with a scheme, up to the first that is not.
  static void decodeRecords(const ZTMemBlock& bytes, std::map<JCredentialsKey, JStoredCredentials>& entries);

 private:
  using Request = std::shared_ptr<JAcquisitionReportTaskTrigger>;

  // Under the lock.
  const JStoredCredentials* lookUp(const JCredentialsKey& key, const JCredentialsKey& alternative) const;
  void startNextDialog();
  // Every pending request of either key gets the answer and moves to the reporting list.
  void answerRequests(const JCredentialsKey& key, const JCredentialsKey& alternative, const ZTResult& result,
                      const JCredentials* credentials);
  void save();
  std::shared_ptr<ZTRegistryEntry> authInfo() const;

  std::map<JCredentialsKey, JStoredCredentials> credentials_;
  mutable ZTCriticalSection lock_;
  std::unique_ptr<ZTDynamicThreadPool> workers_;
  // Waiting for an answer, in arrival order.
  std::list<Request> pending_;
  // Answered, their report not yet run on their scheduler.
  std::list<Request> reporting_;
  std::shared_ptr<JAcquireCredentialsTask> dialogTask_;
  bool stopping_ = false;
  std::shared_ptr<JCredentialsDialogProvider> dialog_;
  std::shared_ptr<DOdivConfig> config_;
};

}  // namespace comm::dodiv
