/*
 * Builds a connection's io stack from the bottom up, each layer taking hold of the one made before
 * it. A step that fails ends the build with its error, and the smart pointers release whatever
 * nothing else holds. The monitor is needed for every connection, while the SSL builder that init
 * makes is needed only for secure ones, so init must run before the first of those. The address
 * form of createIoStack goes through the definition form.
 */
#include "comm/io/factory/IoFactory.h"

#include <new>

#include "comm/io/JediSocketProvider.h"
#include "comm/io/crypto/CryptoHandler.h"
#include "comm/io/crypto/SSLBuilder.h"
#include "comm/io/stack/BufferedDevice.h"
#include "comm/io/stack/DeviceStack.h"
#include "comm/io/stack/IoStack.h"
#include "comm/io/stats/ConnectionStats.h"

namespace comm::io {

namespace {

// Any success of a step as plain success.
ZTResult plain(const ZTResult& result) { return result.isError() ? result : ZTResult(ZTError::eNoError); }

}  // namespace

IoFactory::IoFactory(IoFactoryParts parts) : parts_(std::move(parts)) {
  if (!parts_.providers) parts_.providers = JediSocketProvider::create;
}

IoFactory::~IoFactory() = default;

ZTResult IoFactory::init() {
  SSLBuilderInput input{parts_.security, parts_.cryptoStats, 1};
  std::shared_ptr<crypto::SSLBuilder> builder(new (std::nothrow) crypto::SSLBuilder(crypto::kClientRole, input));
  if (!builder) return ZTError::eNoMemory;
  sslBuilder_ = builder;
  return plain(builder->init());
}

ZTResult IoFactory::createIoStack(const session::mcast::MCSDefinition& definition, int32_t hostIndex, bool secure,
                                  std::shared_ptr<stack::IoStack>& out) {
  // With two addresses, indexes 0 and 1 pass and 2 is refused, before an id is spent.
  if (definition.ipCount() == 0 || hostIndex < 0 || static_cast<size_t>(hostIndex) >= definition.ipCount())
    return ZTError::eVerifyFailed;
  if (!parts_.monitor) return ZTError::eNullPointer;
  // The adaptor gets the whole id but the recorder only its low 32 bits: 4294967297 becomes 1
  // there. The monitor just counts up, so an id spent on a failed build is not reused.
  const int64_t id = parts_.monitor->newDescriptorId();
  std::shared_ptr<stats::ConnectionStats> recorder(new (std::nothrow) stats::ConnectionStats(
      static_cast<int32_t>(id & 0xFFFFFFFF), parts_.ioStats, parts_.dodiv));
  if (!recorder) return ZTError::eNoMemory;
  ZTResult result = recorder->init();
  if (result.isError()) return result;

  AdapterParams params;
  params.descriptorId = id;
  params.protocol = SocketKey::kStream;
  params.libraryIndex = parts_.libraryIndex;
  params.definition = definition;
  params.hostIndex = hostIndex;
  std::unique_ptr<JSocketAdapter> adaptor(new (std::nothrow) JSocketAdapter(params, parts_.monitor, parts_.providers));
  if (!adaptor) return ZTError::eNoMemory;
  // Services and recorder go in before init, which starts the connect.
  adaptor->setServices(parts_.services);
  adaptor->setStats(recorder);
  result = adaptor->init();
  if (result.isError()) return result;

  std::unique_ptr<stack::BufferedDevice> device(
      new (std::nothrow) stack::BufferedDevice(std::move(adaptor), recorder, kReadBlock, kBufferLimit));
  if (!device) return ZTError::eNoMemory;
  std::shared_ptr<stack::DeviceStack> devices(new (std::nothrow) stack::DeviceStack(std::move(device), parts_.ioSchedule));
  if (!devices) return ZTError::eNoMemory;
  result = devices->init();
  if (result.isError()) return result;

  std::shared_ptr<stack::IoStack> io(new (std::nothrow) stack::IoStack(devices, parts_.services));
  if (!io) return ZTError::eNoMemory;
  // Handed out before init, so a failure from here on leaves the caller holding the stack; earlier
  // failures leave `out` untouched.
  out = io;
  result = io->init();
  if (result.isError()) return result;
  if (secure) return addCryptoHandler(definition, *io);
  return ZTError::eNoError;
}

ZTResult IoFactory::addCryptoHandler(const session::mcast::MCSDefinition& definition, stack::IoStack& io) {
  if (!sslBuilder_) return ZTError::eNoMemory;
  std::shared_ptr<crypto::CryptoHandler> handler;
  // The certificate names the server's first address, whichever host was chosen.
  sslBuilder_->createHandler(definition.ip(0), handler);
  // The handler pointer alone tells whether createHandler succeeded; its absence is reported as
  // eNoMemory.
  if (!handler) return ZTError::eNoMemory;
  return io.addLayer(handler);
}

ZTResult IoFactory::createIoStack(const SocketAddress& address, bool secure, std::shared_ptr<stack::IoStack>& out) {
  const auto definition = session::mcast::MCSDefinition::oneHost(address.text, address.port);
  return plain(createIoStack(definition, 0, secure, out));
}

}  // namespace comm::io
