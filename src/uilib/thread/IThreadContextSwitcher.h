// Moves the delivery of a notification source to another thread.
#pragma once

namespace uilib {

class CNotificationSource;

class IThreadContextSwitcher {
 public:
  virtual ~IThreadContextSwitcher() = default;
  // Queues one delivery of the source (its fire on the switcher's thread) and returns at once.
  virtual void post(CNotificationSource* event) = 0;
  // Drops the deliveries of the source that are still queued, until it is posted again.
  virtual void cancel(CNotificationSource* event) = 0;
};

}  // namespace uilib
