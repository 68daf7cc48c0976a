#include "net/tests/auth/AuthTestSupport.h"

#include <gssapi/gssapi.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>

#include "net/auth/JSspiLibrary.h"
#include "net/config/DOdivProductSettings.h"
#include "net/core/DOdivInstallers.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "pal/net/PalSocket.h"
#include "pal/process/PalProcess.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"

namespace authtest {

namespace {

constexpr int32_t kPassMs = 5;
// The requests one proxy connection answers at most.
constexpr int kRequestsPerConnection = 8;
constexpr const char* kUserFileVariable = "NTLM_USER_FILE";

}  // namespace

const char* const kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

std::string response407(const std::vector<std::string>& challenges) {
  std::string response = "HTTP/1.1 407 Proxy Authentication Required\r\n";
  for (const std::string& challenge : challenges) response += "Proxy-Authenticate: " + challenge + "\r\n";
  return response + "Content-Length: 0\r\n\r\n";
}

std::string narrow(const ZTString& text) { return zttest::narrow(text.c_str()); }

// ---- the prompt ----

void FakePrompt::answerWith(const Answer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = answer;
}

void FakePrompt::then(const Answer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.push_back(answer);
}

void FakePrompt::holdOpen(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_ = hold;
}

void FakePrompt::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool FakePrompt::awaitShown(int count) {
  return tvqtest::eventually([&] { return shows() >= count; });
}

int FakePrompt::shows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(shown_.size());
}

std::vector<std::string> FakePrompt::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

int FakePrompt::cancels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancels_;
}

ZTResult FakePrompt::acquireCredentials(const char16_t* scheme, const char16_t* qualifier, ZTString& user,
                                        ZTString& password, ZTString& domain, bool& persist) {
  std::unique_lock<std::mutex> lock(mutex_);
  shown_.push_back(zttest::narrow(scheme) + "|" + zttest::narrow(qualifier));
  changed_.notify_all();
  if (hold_) {
    released_ = cancelled_ = false;
    changed_.wait_for(lock, std::chrono::milliseconds(tvqtest::kLongMs), [&] { return released_ || cancelled_; });
    if (cancelled_ || !released_) return ZTResult(ZTError::eUserCanceled, u"Prompt closed");
  }
  Answer answer = answer_;
  if (!queued_.empty()) {
    answer = queued_.front();
    queued_.pop_front();
  }
  if (answer.code != ZTError::eNoError) return ZTResult(answer.code, u"Prompt answered %d", answer.code);
  user = ZTString(answer.user.c_str());
  password = ZTString(answer.password.c_str());
  domain = ZTString(answer.domain.c_str());
  persist = answer.persist;
  return ZTError::eNoError;
}

void FakePrompt::cancelAcquisition() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++cancels_;
  cancelled_ = true;
  changed_.notify_all();
}

// ---- records ----

void HandshakeLog::onHandshakeFailure(const ZTResult& result) {
  events.push_back("failure " + std::to_string(result.getCode()) + " " + zttest::narrow(result.getMessage()));
}

void CallbackLog::onCredentialsAvailable(const JCredentials& c) {
  events.push_back("available " + narrow(c.domain) + "\\" + narrow(c.userName) + ":" + narrow(c.password));
}

void CallbackLog::onCredentialsFailed(const ZTResult& result) {
  events.push_back("failed " + std::to_string(result.getCode()) + " " + zttest::narrow(result.getMessage()));
}

JCredentialsKey key(const char16_t* scheme, const char16_t* qualifier) { return {scheme, qualifier}; }

std::shared_ptr<ConnSpec> specThrough(uint16_t proxyPort, int32_t scheme, const char16_t* challenge) {
  auto spec = std::make_shared<ConnSpec>();
  spec->Method = ConnMethod::eProxy;
  spec->proxyKind = ProxyKind::eHttp;
  spec->proxyAddress = dodivtest::loopback();
  spec->proxyPort = proxyPort;
  spec->TargetPort = 5938;
  if (scheme != 0) spec->auth = {407, scheme, static_cast<int32_t>(JAuthCredential::eUser), challenge};
  return spec;
}

JCredentials credentials(const char* user, const char* password, const char* domain) {
  return JCredentials(ZTString(domain), ZTString(user), ZTString(password));
}

bool runUntil(JScheduler& scheduler, const std::function<bool()>& done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(tvqtest::kLongMs)) return false;
    scheduler.runOnce(kPassMs);
  }
  return true;
}

// ---- the context ----

AuthContext::AuthContext(std::shared_ptr<JSspiLibrary> library, uint8_t flagOne) {
  auto set = buildDefaultServiceSet(std::make_shared<JAuthProviderInstaller>(std::move(library)));
  set->add(std::make_shared<DOdivProductSettings>(1, 1, u"Software/Orvane/TestProduct",
                                                  u"Software/Orvane/TestProduct_old", u"http://www.orvane.example/",
                                                  flagOne, 1));
  EXPECT_EQ(context_->install(set).getCode(), ZTError::eNoError);
  EXPECT_EQ(context_->install(prompt).getCode(), ZTError::eNoError);
  provider_ = std::dynamic_pointer_cast<JAuthenticationProvider>(context_->getService(ServiceId::eAuthProvider));
  EXPECT_TRUE(provider_);
  core_ = std::make_unique<JContextConnectCore>(context_);
}

AuthContext::~AuthContext() {
  // A prompt left open would keep the store's shut-down waiting.
  prompt->release();
  if (provider_) provider_->stop();
}

// ---- NTLM ----

NtlmUserFile::NtlmUserFile(const std::string& lines) : previous_(pal::environmentVariable(kUserFileVariable)) {
  folder_.write("users", std::vector<uint8_t>(lines.begin(), lines.end()));
  pal::setEnvironmentVariable(kUserFileVariable, folder_.file("users"));
}

NtlmUserFile::~NtlmUserFile() { pal::setEnvironmentVariable(kUserFileVariable, previous_); }

std::string ntlmMissing() {
  return JSspiLibrary::load()->hasTable() ? "" : "gss-ntlmssp (GSSAPI's NTLMSSP mechanism) is not installed";
}

NtlmAcceptor::NtlmAcceptor() = default;

NtlmAcceptor::~NtlmAcceptor() {
  OM_uint32 minor = 0;
  auto context = static_cast<gss_ctx_id_t>(context_);
  if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
}

bool NtlmAcceptor::step(const std::vector<uint8_t>& token, std::vector<uint8_t>& answer) {
  answer.clear();
  OM_uint32 minor = 0;
  gss_buffer_desc in{token.size(), const_cast<uint8_t*>(token.data())};
  gss_buffer_desc out{0, nullptr};
  gss_name_t source = GSS_C_NO_NAME;
  auto context = static_cast<gss_ctx_id_t>(context_);
  const OM_uint32 major = gss_accept_sec_context(&minor, &context, GSS_C_NO_CREDENTIAL, &in, GSS_C_NO_CHANNEL_BINDINGS,
                                                 &source, nullptr, &out, nullptr, nullptr, nullptr);
  context_ = context;
  if (out.length > 0) answer.assign(static_cast<uint8_t*>(out.value), static_cast<uint8_t*>(out.value) + out.length);
  gss_release_buffer(&minor, &out);
  if (major == GSS_S_COMPLETE && source != GSS_C_NO_NAME) {
    gss_buffer_desc name{0, nullptr};
    if (gss_display_name(&minor, source, &name, nullptr) == GSS_S_COMPLETE)
      user_.assign(static_cast<char*>(name.value), name.length);
    // gss-ntlmssp counts the name's terminator in its length.
    while (!user_.empty() && user_.back() == '\0') user_.pop_back();
    gss_release_buffer(&minor, &name);
    complete_ = true;
  }
  if (source != GSS_C_NO_NAME) gss_release_name(&minor, &source);
  return major == GSS_S_COMPLETE || major == GSS_S_CONTINUE_NEEDED;
}

int ntlmType(const std::vector<uint8_t>& token) {
  if (token.size() < 12 || std::memcmp(token.data(), "NTLMSSP\0", 8) != 0) return 0;
  return token[8];
}

std::string base64(const std::vector<uint8_t>& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return text;
}

std::vector<uint8_t> unbase64(const std::string& text) {
  std::vector<uint8_t> bytes(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  bytes.resize(size);
  return bytes;
}

void answerPings(int32_t fd) {
  for (int i = 0; i < 3; ++i) {
    if (dodivtest::receiveUntil(fd, "\r\n\r\n").empty()) return;
    if (!dodivtest::sendAll(fd, "JEDI response=1 HTTP/1.0\r\n\r\n")) return;
  }
}

Server::Server(dodivtest::LoopbackServer::Script script, int connections)
    : connections_(connections),
      server_(std::make_unique<dodivtest::LoopbackServer>(
          [this, script](int32_t fd) {
            ++served_;
            script(fd);
          },
          connections)) {}

Server::~Server() {
  for (int i = served_; i < connections_; ++i) {
    const int32_t socket = pal::net::createSocket(true);
    pal::net::connect(socket, dodivtest::loopback(), server_->port());
    pal::net::closeSocket(socket);
  }
  server_.reset();
}

ScriptedProxy::ScriptedProxy(Answer answer, int connections)
    : answer_(std::move(answer)), server_([this](int32_t fd) { serve(fd); }, connections) {}

std::vector<std::string> ScriptedProxy::authorizations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authorizations_;
}

void ScriptedProxy::serve(int32_t fd) {
  for (int requests = 0; requests < kRequestsPerConnection; ++requests) {
    const std::string request = proxytest::receiveHttpRequest(fd);
    if (request.find("\r\n\r\n") == std::string::npos) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      authorizations_.push_back(proxytest::authorizationOf(request));
    }
    const std::string response = answer_(request);
    if (!dodivtest::sendAll(fd, response)) return;
    if (response.rfind("HTTP/1.1 200", 0) == 0) {
      answerPings(fd);
      return;
    }
  }
}

NtlmProxy::NtlmProxy(int connections) : server_([this](int32_t fd) { serve(fd); }, connections) {}

std::vector<std::string> NtlmProxy::outcomes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcomes_;
}

std::vector<int> NtlmProxy::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void NtlmProxy::serve(int32_t fd) {
  auto acceptor = std::make_unique<NtlmAcceptor>();
  for (int requests = 0; requests < kRequestsPerConnection; ++requests) {
    const std::string request = proxytest::receiveHttpRequest(fd);
    if (request.find("\r\n\r\n") == std::string::npos) return;
    const std::string authorization = proxytest::authorizationOf(request);
    const std::vector<uint8_t> token =
        authorization.rfind("NTLM ", 0) == 0 ? unbase64(authorization.substr(5)) : std::vector<uint8_t>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(ntlmType(token));
    }
    std::vector<uint8_t> answer;
    const bool accepted = !token.empty() && acceptor->step(token, answer);
    if (accepted && acceptor->complete()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        outcomes_.push_back(acceptor->user());
      }
      if (dodivtest::sendAll(fd, kEstablished)) answerPings(fd);
      return;
    }
    if (!accepted && ntlmType(token) == 3) {
      std::lock_guard<std::mutex> lock(mutex_);
      outcomes_.push_back("refused");
    }
    const std::string challenge = accepted && !answer.empty() ? "NTLM " + base64(answer) : "NTLM";
    if (!dodivtest::sendAll(fd, response407({challenge}))) return;
    // A refused handshake starts again from scratch.
    if (!accepted) acceptor = std::make_unique<NtlmAcceptor>();
  }
}

}  // namespace authtest
