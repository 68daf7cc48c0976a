// Signing files as the release does, with openssl: a key per signer, its public half in the machine
// settings the trust check reads, and "<file>.sig" beside each file.
#pragma once

#include <string>

#include "processes/installer/FileTrustChecker.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/registry/ZTClearEntry.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace installer_test {

class Signer {
 public:
  // Makes the key in `root`; `trusted` puts its public key into the settings under `name`.
  Signer(const tvqtest::SysRoot& root, const std::string& name, bool trusted) : root_(root), name_(name) {
    key_ = root.path() + "/key-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".pem";
    ok_ = tvqtest::shellRun("openssl genrsa -out '" + key_ + "' 1024");
    const auto modulus = tvqtest::shellFirstLine("openssl rsa -in '" + key_ + "' -noout -modulus");
    ok_ = ok_ && modulus && modulus->rfind("Modulus=", 0) == 0;
    if (ok_ && trusted) {
      ZTClearEntry entry(ZTString(file_trust::kKeysKey) + u"/" + ZTString(ZTUTF8String(name.c_str())), 0, 0);
      entry.writeString(u"Modulus", ZTString(ZTUTF8String(modulus->substr(8).c_str())));
      entry.writeDWORD(u"Exponent", 65537);
    }
  }
  bool ok() const { return ok_; }
  // The public key's modulus as openssl prints it (hexadecimal), for a package's keys file.
  std::string modulus() const {
    const auto line = tvqtest::shellFirstLine("openssl rsa -in '" + key_ + "' -noout -modulus");
    return line && line->rfind("Modulus=", 0) == 0 ? line->substr(8) : std::string();
  }
  // Signs the file below the root with the version given.
  bool sign(const std::string& relative, const std::string& version) const {
    const std::string file = root_.path() + "/" + relative;
    const std::string header = "signer: " + name_ + "\nversion: " + version + "\n";
    root_.write(relative + ".hdr", header);
    const bool signed_ =
        tvqtest::shellRun("cat '" + file + "' '" + file + ".hdr' | openssl dgst -sha1 -sign '" + key_ + "' -out '" +
                          file + ".raw' && { cat '" + file + ".hdr'; printf '\\n'; cat '" + file + ".raw'; } > '" +
                          file + ".sig' && rm -f '" + file + ".hdr' '" + file + ".raw'");
    return signed_;
  }

 private:
  const tvqtest::SysRoot& root_;
  std::string name_;
  std::string key_;
  bool ok_ = false;
};

}  // namespace installer_test
