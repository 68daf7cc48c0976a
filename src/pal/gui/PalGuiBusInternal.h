// The session bus the desktop's services listen on, or a bus of a test's own.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

struct sd_bus;

namespace pal {

// address empty: the user's session bus. Null when the bus cannot be reached.
sd_bus* openSessionBusAt(const std::string& address);

// A thread that serves a bus connection: what arrives is processed under `lock`, which the
// owner also takes around its own calls on the connection (sd-bus is not thread-safe).
class BusServer {
 public:
  ~BusServer() { stop(); }
  void start(sd_bus* bus);
  // Joins the thread; seen within about 50 ms.
  void stop();
  std::mutex lock;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pal
