// Pieces of the proxy-authentication tests: a prompt that answers from a script (or stays open
// until released or cancelled), records of what handshakes and credential callbacks heard, a
// library context with the Authentication Provider, a user file for gss-ntlmssp, the GSSAPI
// acceptor that checks NTLM messages, and loopback servers: a proxy that asks for NTLM and a
// JEDI target behind a proxy.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/auth/JAuthSessionBase.h"
#include "net/auth/JAuthenticationProvider.h"
#include "net/connect/JConnectCore.h"
#include "net/core/DOdivContext.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace authtest {

using namespace comm::dodiv;

std::string narrow(const ZTString& text);

// The user-credentials service of the tests.
class FakePrompt : public JUserCredentialsService {
 public:
  struct Answer {
    int32_t code = 2000;
    std::string user;
    std::string password;
    std::string domain;
    bool persist = false;
  };

  // What every prompt answers from now on, after the answers queued with then.
  void answerWith(const Answer& answer);
  // The next prompt's answer, once.
  void then(const Answer& answer);
  // Prompts stay open until released (they answer then) or cancelled (2028).
  void holdOpen(bool hold);
  void release();
  // Waits (bounded) until `count` prompts have opened.
  bool awaitShown(int count);

  int shows() const;
  // "scheme|qualifier" of each prompt.
  std::vector<std::string> shown() const;
  int cancels() const;

  ZTResult acquireCredentials(const char16_t* scheme, const char16_t* qualifier, ZTString& user, ZTString& password,
                              ZTString& domain, bool& persist) override;
  void cancelAcquisition() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Answer answer_;
  std::deque<Answer> queued_;
  bool hold_ = false;
  bool released_ = false;
  bool cancelled_ = false;
  int cancels_ = 0;
  std::vector<std::string> shown_;
};

// What a handshake reported: "send <value>", "failure <code> <message>", "no credentials",
// "timeout".
class HandshakeLog : public JAuthHandshakeListener {
 public:
  void onHandshakeFailure(const ZTResult& result) override;
  void onHandshakeNoCredentials() override { events.push_back("no credentials"); }
  void onHandshakeSend(const ZTString& value) override { events.push_back("send " + narrow(value)); }
  void onHandshakeCredentialsTimeout() override { events.push_back("timeout"); }
  std::string last() const { return events.empty() ? "" : events.back(); }
  std::vector<std::string> events;
};

// What a credentials request heard: "logon", "available <domain>\<user>:<password>",
// "cancelled", "failed <code> <message>", "timeout".
class CallbackLog : public JCredentialsCallback {
 public:
  void onUseLogonCredentials() override { events.push_back("logon"); }
  void onCredentialsAvailable(const JCredentials& c) override;
  void onCredentialsCancelled() override { events.push_back("cancelled"); }
  void onCredentialsFailed(const ZTResult& result) override;
  void onCredentialsTimeout() override { events.push_back("timeout"); }
  std::vector<std::string> events;
};

JCredentialsKey key(const char16_t* scheme, const char16_t* qualifier);
// A spec through the HTTP proxy on 127.0.0.1 and `proxyPort`, with an authentication choice
// (scheme 0: none).
std::shared_ptr<ConnSpec> specThrough(uint16_t proxyPort, int32_t scheme = 0, const char16_t* challenge = u"");
JCredentials credentials(const char* user, const char* password, const char* domain = "");

// Runs the scheduler in short passes until `done` holds or kLongMs passed.
bool runUntil(JScheduler& scheduler, const std::function<bool()>& done);

// A library context in a system root of its own: the default service set with the
// Authentication Provider (over `library`, the loaded one when null), product settings with the
// given flag one, and the fake prompt as the user-credentials service.
class AuthContext {
 public:
  explicit AuthContext(std::shared_ptr<JSspiLibrary> library = nullptr, uint8_t flagOne = 0);
  ~AuthContext();

  JAuthenticationProvider& provider() const { return *provider_; }
  const std::shared_ptr<JAuthenticationProvider>& providerPtr() const { return provider_; }
  JCredentialsStorePool& store() const { return *provider_->store(); }
  const JConnectCore& core() const { return *core_; }
  DOdivContext& context() const { return *context_; }

  std::shared_ptr<FakePrompt> prompt = std::make_shared<FakePrompt>();

 private:
  tvqtest::SysRoot root_;
  std::shared_ptr<DOdivContext> context_ = std::make_shared<DOdivContext>();
  std::shared_ptr<JAuthenticationProvider> provider_;
  std::unique_ptr<JConnectCore> core_;
};

// NTLM_USER_FILE names a file of "DOMAIN:user:password" lines while the object lives.
class NtlmUserFile {
 public:
  explicit NtlmUserFile(const std::string& lines);
  ~NtlmUserFile();

 private:
  tvqtest::TempFolder folder_{"tvq-ntlm"};
  std::optional<std::string> previous_;
};

// Why NTLM cannot be tested here, or empty.
std::string ntlmMissing();

// GSSAPI's NTLM acceptor (gss-ntlmssp): checks the messages of one handshake against the user file.
class NtlmAcceptor {
 public:
  NtlmAcceptor();
  ~NtlmAcceptor();
  // The next message: true with the answer (a type 2 for a type 1; none once the type 3 is
  // verified), false when the acceptor refuses it.
  bool step(const std::vector<uint8_t>& token, std::vector<uint8_t>& answer);
  // "DOMAIN\user" once verified.
  const std::string& user() const { return user_; }
  bool complete() const { return complete_; }

 private:
  void* context_ = nullptr;
  std::string user_;
  bool complete_ = false;
};

// The NTLM message type (1, 2, 3) of a token; 0 for none.
int ntlmType(const std::vector<uint8_t>& token);
std::string base64(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> unbase64(const std::string& text);

// Answers the three JEDI pings of a connection attempt on `fd`.
void answerPings(int32_t fd);

// A loopback server of `connections` connections (dodivtest::LoopbackServer) whose thread ends
// even when fewer came: the missing ones are made up when it goes.
class Server {
 public:
  Server(dodivtest::LoopbackServer::Script script, int connections);
  ~Server();
  uint16_t port() const { return server_->port(); }
  int served() const { return served_; }

 private:
  const int connections_;
  std::atomic<int> served_{0};
  std::unique_ptr<dodivtest::LoopbackServer> server_;
};

// A proxy whose answers come from `answer` (the request head in, the response out, one per
// request on a connection, at most eight); after a 200 the connection answers the JEDI pings.
// Records the Proxy-Authorization of every request.
class ScriptedProxy {
 public:
  using Answer = std::function<std::string(const std::string& request)>;
  ScriptedProxy(Answer answer, int connections);
  uint16_t port() const { return server_.port(); }
  int connections() const { return server_.served(); }
  std::vector<std::string> authorizations() const;

 private:
  void serve(int32_t fd);

  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> authorizations_;
  Server server_;
};

// A response of status 407 with these Proxy-Authenticate values and no body.
std::string response407(const std::vector<std::string>& challenges);
extern const char* const kEstablished;

// A loopback HTTP proxy that asks for NTLM and checks the handshake with NtlmAcceptor. A
// verified user gets "200 Connection established" and the connection then answers the JEDI
// pings; any other type 3 gets a 407 with a bare "NTLM". Serves `connections` connections.
class NtlmProxy {
 public:
  explicit NtlmProxy(int connections = 1);
  uint16_t port() const { return server_.port(); }
  // Per handshake: the verified user, or "refused".
  std::vector<std::string> outcomes() const;
  // The NTLM message types the client sent, in order.
  std::vector<int> received() const;

 private:
  void serve(int32_t fd);

  mutable std::mutex mutex_;
  std::vector<std::string> outcomes_;
  std::vector<int> received_;
  Server server_;
};

}  // namespace authtest
