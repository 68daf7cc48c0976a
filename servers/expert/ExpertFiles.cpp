/*
 * Sends and receives files through one CFileTransferCore and makes its events into calls that
 * wait. TransferEvents files each offer and each finished transfer in lists under one mutex; the
 * waits search the whole lists, so an event that came before the wait is found. A cookie ties the
 * steps together: send gets it from the core, receive from the customer's offer. start must come
 * before either, since it connects the core and sets the customer.
 */
#include "ExpertFiles.h"

#include <chrono>
#include <filesystem>

#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "transfer/records/FileTransferNotification.h"
#include "ExpertSteps.h"

namespace expert {

namespace ftn = FileTransferNotification;

namespace {

// A later offer of the same name replaces what an earlier one left.
constexpr int32_t kOverwriteAll = 3;

std::string narrow(const ZTString& text) {
  std::string out;
  for (const char16_t* p = text.c_str(); p && *p; ++p) out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
  return out;
}

// The last component of a path of either end (the customer's may use either separator).
std::string fileName(const std::string& path) {
  // "C:\docs\a.txt" and "/docs/a.txt" both give "a.txt"; a path without a separator is returned
  // whole.
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ZTResult TransferEvents::fileTransferSetDirectoryEvent(const ZTContainer& info) {
  Offer offer{ftn::getSendCookie(info), {}};
  for (const ZTContainer& entry : ftn::getFileEntries(info)) offer.names.push_back(fileName(narrow(ftn::getFullPath(entry))));
  std::lock_guard<std::mutex> lock(mutex_);
  offers_.push_back(offer);
  changed_.notify_all();
  return ZTError::eNoError;
}

ZTResult TransferEvents::fileTransferErrorEvent(const ZTContainer& info) {
  return ended(info, "failed (error type " + std::to_string(ftn::getErrorType(info)) + ")");
}

// The empty text is what marks success for awaitDone.
ZTResult TransferEvents::fileTransferDoneEvent(const ZTContainer& info) { return ended(info, ""); }

// The core is taken out under the lock but called after it is released, so an event it raises
// during the call can take mutex_ again.
ZTResult TransferEvents::fileTransferExistsEvent(const ZTContainer& info) {
  std::shared_ptr<CFileTransferCore> core;
  int32_t partner = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    core = core_.lock();
    partner = partner_;
  }
  // Once the core is gone the event is simply accepted.
  return core ? core->setOverWrite(partner, kOverwriteAll, ftn::getSendCookie(info)) : ZTResult(ZTError::eNoError);
}

ZTResult TransferEvents::ended(const ZTContainer& info, const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_.emplace_back(ftn::isReceiving(info), ftn::getSendCookie(info), why);
  changed_.notify_all();
  return ZTError::eNoError;
}

// Held weakly, so the events don't keep the core alive after FileExchange lets go of it.
void TransferEvents::setCore(std::weak_ptr<CFileTransferCore> core, int32_t partner) {
  std::lock_guard<std::mutex> lock(mutex_);
  core_ = std::move(core);
  partner_ = partner;
}

std::string TransferEvents::awaitDone(int32_t cookie, bool receiving, int seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Stands as the answer unless a matching end replaces it.
  std::string why = "not done within " + std::to_string(seconds) + " s";
  changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
    for (const auto& [inbound, ended, text] : ended_)
      if (inbound == receiving && ended == cookie) {
        why = text;
        return true;
      }
    return false;
  });
  return why;
}

// Searches from the oldest offer on and compares bare file names. out is written only when the
// result is true.
bool TransferEvents::awaitOffer(const std::string& name, int seconds, Offer& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
    for (const Offer& offer : offers_)
      for (const std::string& offered : offer.names)
        if (offered == name) {
          out = offer;
          return true;
        }
    return false;
  });
}

FileExchange::FileExchange()
    : pool_(std::make_shared<ZTThreadPool>(u"expert::FileExchange", 2, 8)),
      core_(std::make_shared<CFileTransferCore>(pool_)),
      events_(std::make_shared<TransferEvents>()) {}

FileExchange::~FileExchange() {
  // The core's managers shut their pipes down; its last reports still run on the pool.
  core_->abortTransfer(false);
  // Released before the flush, so that work its shutdown leaves on the pool is still waited for.
  core_.reset();
  pool_->flush(10000);
}

ZTResult FileExchange::start(CCoreSession& core, int32_t customer) {
  customer_ = customer;
  // Set before the listener is registered, so an early question about an existing file finds the
  // core and the partner.
  events_->setCore(core_, customer);
  std::shared_ptr<comm::mcapi::IMSession> session;
  ZTResult r = core.getSessionManager()->getSession(session);
  if (!r.isError()) r = core_->registerListener(events_);
  if (!r.isError()) r = core_->initialize(session);
  if (!r.isError()) r = core_->connectTo(customer);
  ZTContainer peers;
  peers.setInt32Set(u"Value", {customer});
  if (!r.isError()) r = core.getSettingsManager()->setMyValue(u"FileTransferPeers", peers);
  return r;
}

std::string FileExchange::send(const std::string& path, int seconds) {
  if (!std::filesystem::is_regular_file(path)) return "no file " + path;
  int32_t cookie = 0;
  const ZTResult r = core_->sendFiles({ZTString(path.c_str())}, customer_, cookie);
  if (r.isError()) return "the offer was not sent: " + describe(r);
  return events_->awaitDone(cookie, false, seconds);
}

// The time limit applies to each of the two waits: with 30 seconds the call can take about 60.
std::string FileExchange::receive(const std::string& name, const std::string& folder, int seconds) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  TransferEvents::Offer offer;
  if (!events_->awaitOffer(name, seconds, offer)) return "the customer offered no " + name + " within " + std::to_string(seconds) + " s";
  // The cookie names the whole offer, so the folder and the wait below apply to all its files, not
  // just to the one asked for.
  const ZTResult r = core_->setTargetDirectory(ZTString(folder.c_str()), customer_, offer.cookie);
  if (r.isError()) return "the folder was not chosen: " + describe(r);
  return events_->awaitDone(offer.cookie, true, seconds);
}

}  // namespace expert
