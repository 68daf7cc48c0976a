// An HTTP exchange over a socket that is connected already (to a proxy), with proxy or server
// authentication: a 200 response ends it, a 407 goes to a session of the authenticator, whose
// token is sent with the request again on the same connection; any other status fails it as the
// HTTP client fails a bad status. The socket is never closed here: it belongs to the connection
// attempt that gave it. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "net/http/JHttpCoordinator.h"
#include "net/proxy/JAuthenticator.h"
#include "net/sched/JTimerTask.h"

namespace comm::dodiv {

class JAuthHttpCoordinator : public JHttpCoordinatorBase, public JAuthSessionListener {
 public:
  // The authenticator may be empty: a 407 then fails the exchange.
  JAuthHttpCoordinator(JHttpCoordinatorListener* listener, std::shared_ptr<JAuthenticator> authenticator);
  ~JAuthHttpCoordinator() override;

  void setSocket(std::shared_ptr<JSocket> socket) { socket_ = std::move(socket); }

  void start(JScheduler& scheduler, int32_t ms) override;
  void cancel() override;
  void fail(const ZTResult& result) override;
  void onTimeout() override { timedOut(); }
  void onSequenceSucceeded() override;
  void onSequenceTimedOut() override { timedOut(); }

  void onAuthToken(const ZTString& token) override;
  void onAuthFailed(const ZTResult& result) override;
  void onAuthAborted() override;
  void onAuthFinished() override;

 private:
  enum class State { eIdle, eStarting, eExchanging, eAwaitingToken };

  // Sends the request on the next pass: a token's request is not sent from within the session's
  // call, whose own reports (finished) must come before the proxy's next response is taken.
  class SendLater : public JTimerTask {
   public:
    explicit SendLater(JAuthHttpCoordinator& owner) : owner_(owner) {}
    void onTimeout() override { owner_.sendRequest(); }

   private:
    JAuthHttpCoordinator& owner_;
  };

  void sendRequest();
  void challenged();
  void timedOut();
  // Ends the exchange: no more reports reach the listener from the timer, the stages or the session.
  void stop();
  // The session is left alone from now on; kept until a later start, since it may be the caller.
  void detachSession();
  bool forProxy() const;

  std::shared_ptr<JAuthenticator> authenticator_;
  std::shared_ptr<JAuthSession> session_;
  std::shared_ptr<JAuthSession> detached_;
  std::shared_ptr<JAuthSession> retired_;
  SendLater sendLater_{*this};
  State state_ = State::eIdle;
  // The body the last 407 announced: read and dropped before the request goes again.
  uint64_t bodyToDrop_ = 0;
};

}  // namespace comm::dodiv
