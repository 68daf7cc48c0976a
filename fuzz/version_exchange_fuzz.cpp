// Arbitrary plaintext as what a peer sends after the TLS handshake: the version exchange ("OK" and
// "BA", legacy peers) and, on the server side, the back-compat header with its role token. A real
// TLS peer (a bare connection) protects the bytes in chunks whose sizes come from the first byte;
// the handle under test takes them one record at a time. Whatever the bytes, the handle ends in
// data transfer or a failure, and what it reports fits the header's limits. Each input still
// takes its own full handshake: only the TLS contexts are shared.
#include <cstdint>
#include <vector>

#include "net/tls/CBareConn.h"
#include "comm/io/crypto/CryptoFactory.h"
#include "FuzzTls.h"

namespace {

using namespace comm::io::crypto;
using fuzztls::check;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const ZTMemBlock& b) { return Bytes(b.data(), b.data() + b.size()); }

// One step of a bare connection (handshake or process) over `in`; what it writes is returned.
template <class Step>
Bytes run(const Bytes& in, Step step, ZTResult* result = nullptr) {
  ZTMemBlock input(in.data(), static_cast<uint32_t>(in.size()));
  ZTMemReader reader(&input);
  ZTMemBlock output;
  ZTMemWriter writer(&output);
  ZTResult r = step(reader, writer);
  if (result) *result = r;
  return bytesOf(output);
}

// The TLS contexts of one role of the handle: its factory and the peer's connection manager.
// Making them costs more than the handshake, and no input reaches them, so each is made once.
struct Contexts {
  std::unique_ptr<CryptoFactory> factory;
  std::shared_ptr<CBareConnMgr> mgr;
};

Contexts makeContexts(bool handleIsClient) {
  Contexts made;
  comm::io::SSLBuilderInput input = fuzztls::builderInput(handleIsClient ? kClientRole : 2);
  // No session cache: a session kept from one input would let the next resume instead of taking
  // the full handshake, and an input would replay differently alone.
  input.config->reconnect = false;
  made.factory = std::make_unique<CryptoFactory>(handleIsClient, input.config, input.stats);
  check(!made.factory->init().isError());
  TlsSettings settings;
  settings.trustedPem = fuzztls::identity().cert;
  settings.testMode = true;
  settings.sessionCache = false;
  if (handleIsClient) settings.identityPem = fuzztls::identity().cert + fuzztls::identity().key;
  check(!CBareConnMgr::create(handleIsClient ? ConnMode::eServer : ConnMode::eClient, settings, made.mgr).isError());
  return made;
}

const Contexts& contexts(bool handleIsClient) {
  static const Contexts server = makeContexts(false);
  static const Contexts client = makeContexts(true);
  return handleIsClient ? client : server;
}

struct Pair {
  std::shared_ptr<CryptoHandle> handle;  // under test
  std::shared_ptr<CBareConn> peer;       // writes the fuzzer's plaintext
  Bytes appData;
};

ZTResult handleStep(Pair& p, const Bytes& in, Bytes& toPeer) {
  ZTMemBlock app;
  ZTMemWriter appWriter(&app);
  ZTResult result;
  toPeer = run(in, [&](ZTMemReader& r, ZTMemWriter& w) { return p.handle->handshake(r, w, appWriter); }, &result);
  Bytes got = bytesOf(app);
  p.appData.insert(p.appData.end(), got.begin(), got.end());
  return result;
}

// The TLS handshake between the two; the handle's first plaintext (a client's version) is left
// for the peer in toPeer.
bool connect(Pair& p, bool handleIsClient, Bytes& toPeer) {
  const Contexts& made = contexts(handleIsClient);
  check(!made.factory->createHandle(ZTMemBlock(), p.handle).isError());
  check(!made.mgr->createConnection(ZTMemBlock(), "", p.peer).isError());
  Bytes toHandle;
  toPeer.clear();
  for (int round = 0; round < 10 && p.peer->state() == CBareConn::eHandshake; ++round) {
    if (handleIsClient) {
      check(handleStep(p, toHandle, toPeer).getCode() == ZTError::eIncomplete);
      toHandle = run(toPeer, [&](ZTMemReader& r, ZTMemWriter& w) { return p.peer->handshake(r, w); });
    } else {
      toPeer = run(toHandle, [&](ZTMemReader& r, ZTMemWriter& w) { return p.peer->handshake(r, w); });
      Bytes ignored;
      check(handleStep(p, toPeer, ignored).getCode() == ZTError::eIncomplete);
      toHandle = ignored;
      toPeer.clear();
    }
  }
  if (p.peer->state() != CBareConn::eDataTransfer) return false;
  if (handleIsClient) {
    // The client's last flight and its version.
    check(handleStep(p, toHandle, toPeer).getCode() == ZTError::eIncomplete);
    Bytes plain = run(toPeer, [&](ZTMemReader& r, ZTMemWriter& w) { return p.peer->process(r, w); });
    check(plain == Bytes({0, 2}));
  } else {
    // The session tickets the handle sent after its last step.
    check(run(toHandle, [&](ZTMemReader& r, ZTMemWriter& w) { return p.peer->process(r, w); }).empty());
  }
  return true;
}

// What the handle answers and hands on, from the bytes it was given.
void checkAnswer(bool handleIsClient, const Bytes& fed, const ZTResult& result, const Bytes& answers,
                 const Bytes& appData) {
  if (handleIsClient) {
    check(answers.empty());
    if (!result.isError())
      check(fed.size() >= 2 && fed[0] == 'O' && fed[1] == 'K' && appData == Bytes(fed.begin() + 2, fed.end()));
    return;
  }
  if (fed.size() < 2) {
    check(answers.empty() && result.getCode() == ZTError::eIncomplete);
    return;
  }
  const int version = (fed[0] << 8) | fed[1];
  if (version > 2) {
    check(answers.empty() && !result.isError() && appData == fed);  // a legacy peer's bytes are data
    return;
  }
  check(answers == (version == 0 ? Bytes({'B', 'A'}) : Bytes({'O', 'K'})));
  if (version == 0) check(result.getCode() == ZTError::eBadProtocol);
  if (version == 2) check(!result.isError() && appData == Bytes(fed.begin() + 2, fed.end()));
  if (version == 1 && !result.isError()) {
    const size_t used = 2 + 12 + fed[13];
    check(fed.size() >= used && appData == Bytes(fed.begin() + static_cast<std::ptrdiff_t>(used), fed.end()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztls::quietLog();
  contexts(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool handleIsClient = (data[0] & 1) != 0;
  const size_t chunk = 1 + (data[0] >> 1) % 32;
  Pair p;
  Bytes toPeer;
  check(connect(p, handleIsClient, toPeer));
  ZTResult result = ZTError::eIncomplete;
  size_t fed = 0;
  Bytes answers;  // the plaintext the handle sent back
  for (size_t at = 1; at < size && result.getCode() == ZTError::eIncomplete; at += chunk) {
    const size_t n = size - at < chunk ? size - at : chunk;
    Bytes plain(data + at, data + at + n);
    Bytes records = run(plain, [&](ZTMemReader& r, ZTMemWriter& w) { return p.peer->protect(r, w); });
    fed += n;
    Bytes answer;
    result = handleStep(p, records, answer);
    Bytes back = run(answer, [&](ZTMemReader& r, ZTMemWriter& w) { return p.peer->process(r, w); });
    answers.insert(answers.end(), back.begin(), back.end());
  }
  check(p.appData.size() <= fed);
  checkAnswer(handleIsClient, Bytes(data + 1, data + 1 + fed), result, answers, p.appData);
  const PeerRecord& peer = p.handle->peerRecord();
  if (result.isError()) {
    check(p.handle->state() != HandleState::eDataTransfer || result.getCode() == ZTError::eIncomplete);
    check(p.appData.empty() || handleIsClient);
  } else {
    check(p.handle->state() == HandleState::eDataTransfer);
    check(peer.version >= 0 && peer.version <= 16);
    check(peer.token.size() <= 64);
    check(peer.values[0] >= 0 && peer.values[0] <= 4);
    // Once in data transfer the handle takes and gives records.
    Bytes more = {'x'};
    Bytes sealed = run(more, [&](ZTMemReader& r, ZTMemWriter& w) { return p.peer->protect(r, w); });
    Bytes plain = run(sealed, [&](ZTMemReader& r, ZTMemWriter& w) { return p.handle->decrypt(r, w); });
    check(plain == more);
  }
  // Another step after the end is refused or harmless, never a crash.
  Bytes ignored;
  handleStep(p, Bytes({1, 2, 3}), ignored);
  return 0;
}
