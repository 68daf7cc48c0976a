// The links through which a JSocket's reads and writes pass. The raw socket link is at the
// bottom of every chain; links pushed later (TLS, packet filters, the observer link) sit on top
// and hand what they do not handle themselves to the next lower link.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

namespace comm::dodiv {

class JSocket;
class JSocketObserver;

class JStreamLink {
 public:
  virtual ~JStreamLink() = default;
  virtual void setNext(std::shared_ptr<JStreamLink> next) { next_ = std::move(next); }
  virtual ZTResult write(const void* data, uint32_t length, uint32_t& written) = 0;
  virtual ZTResult read(void* buffer, uint32_t size, uint32_t& got) = 0;
  virtual ZTResultCode flush() = 0;
  // 1001 when the link holds received bytes it has not delivered yet, else 1000.
  virtual ZTResultCode hasBufferedInput() = 0;
  virtual int32_t getTimeout() { return next_ ? next_->getTimeout() : 0; }
  // Received bytes this link and those below hold ready for a read that no wait on the system
  // socket would see (a filter's decoded input).
  virtual uint32_t undeliveredInput() { return next_ ? next_->undeliveredInput() : 0; }

 protected:
  std::shared_ptr<JStreamLink> next_;
};

// Bottom of the chain; holds a plain pointer to its socket, which owns the chain.
class JSocketRawLink : public JStreamLink {
 public:
  explicit JSocketRawLink(JSocket* socket) : socket_(socket) {}
  ZTResult write(const void* data, uint32_t length, uint32_t& written) override;
  ZTResult read(void* buffer, uint32_t size, uint32_t& got) override;
  ZTResultCode flush() override { return ZTNetworkStatus::eFlushAll; }
  ZTResultCode hasBufferedInput() override { return ZTStatus::eNo; }
  int32_t getTimeout() override;

 private:
  JSocket* socket_;
};

// Reports every block that passed successfully to the observer.
class JObserverLink : public JStreamLink {
 public:
  explicit JObserverLink(std::shared_ptr<JSocketObserver> observer) : observer_(std::move(observer)) {}
  ZTResult write(const void* data, uint32_t length, uint32_t& written) override;
  ZTResult read(void* buffer, uint32_t size, uint32_t& got) override;
  ZTResultCode flush() override { return next_->flush(); }
  ZTResultCode hasBufferedInput() override { return next_->hasBufferedInput(); }

 private:
  std::shared_ptr<JSocketObserver> observer_;
};

}  // namespace comm::dodiv
