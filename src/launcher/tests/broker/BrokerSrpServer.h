// The broker's side of the login exchange for tests: an SRP server for one user and password,
// answering createBAT, initBAT and finishBAT.
#pragma once

#include <memory>

#include "crypto/bigint/ZTBigInt.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/srp/ZTSrpDatabase.h"
#include "crypto/srp/ZTSrpSession.h"
#include "crypto/srp/ZTSrpV0Server.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"

namespace launchertest {

class BrokerSrpServer {
 public:
  explicit BrokerSrpServer(const char* password) {
    std::shared_ptr<ZTRng> rng;
    ZTRng::create(rng);
    ZTMemBlock salt;
    ZTMemWriter writer(&salt);
    rng->getBytes(16, writer);
    ZTMemReader reader(&salt);
    ZTBigInt::Ptr v;
    ZTSrpV0Server::computeVerifier(reader, ZTUTF8String(password), v);
    ZTMemBlock verifier;
    ZTMemWriter vWriter(&verifier);
    v->toBytes(vWriter);
    ZTSrpDatabase::create(salt, verifier, database_);
  }

  // One step of the server; a new session at createBAT.
  ZTResult step(bool first, const ZTContainer& in, ZTContainer& out) {
    if (first) ZTSrpV0Server::createSession(database_, session_, true);
    ZTResult r = session_->process(in, out);
    return r.getCode() == ZTStatus::eNeedData || r.getCode() == ZTError::eNoError ? ZTResult(ZTError::eNoError) : r;
  }

 private:
  std::shared_ptr<ZTSrpDatabase> database_;
  std::shared_ptr<ZTSrpSession> session_;
};

}  // namespace launchertest
