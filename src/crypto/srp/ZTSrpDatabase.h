// ZTSrpDatabase: where the SRP server finds a user's salt and verifier.
//
// This form holds one credential (the salt and the verifier's byte form, copied in when it is
// made) and answers it for every identity; a caller with real users derives and overrides lookup.
#pragma once

#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTResult.h"

class ZTMemWriter;

class ZTSrpDatabase {
 public:
  static ZTResult create(const ZTMemBlock& salt, const ZTMemBlock& verifier, std::shared_ptr<ZTSrpDatabase>& out);

  ZTSrpDatabase(const ZTMemBlock& salt, const ZTMemBlock& verifier);
  virtual ~ZTSrpDatabase();

  // Appends the user's salt, then the byte form of the user's verifier; an unknown user is an
  // error.
  virtual ZTResult lookup(const ZTUTF8String& identity, ZTMemWriter& salt, ZTMemWriter& verifier);

 protected:
  ZTSrpDatabase();

 private:
  ZTMemBlock salt_;
  ZTMemBlock verifier_;
};
