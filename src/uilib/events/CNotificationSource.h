// CNotificationSource: a named list of listeners that are called in turn when the source fires.
//
// Threads: the list is changed and walked under the source's lock, a recursive mutex that is held
// while the listeners run; a listener must not add or remove listeners of the same source.
#pragma once

#include <memory>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTMutex.h"
#include "uilib/events/INotificationSource.h"

namespace uilib {

class CNotificationSource {
 public:
  explicit CNotificationSource(const ZTString& name);
  virtual ~CNotificationSource();
  CNotificationSource(const CNotificationSource&) = delete;
  CNotificationSource& operator=(const CNotificationSource&) = delete;

  // What the listeners are called with; derived sources supply their own.
  virtual void* getEventObject() { return this; }

  ZTResult addListener(std::shared_ptr<INotificationListener> listener);
  ZTResult removeListener(std::shared_ptr<INotificationListener> listener);
  // Calls every listener in the order they were added, on the calling thread; one that fails does
  // not stop the others and the first failure's code is the answer. 2000 while suspended.
  ZTResult fire();

  void setSuspended(bool suspended);
  bool isSuspended() const;
  bool hasListeners() const;
  const ZTString& getName() const { return name_; }

 protected:
  ZTMutex& lock() const { return lock_; }

 private:
  // Lock held: the entry equal to the given listener, or the end.
  std::vector<std::shared_ptr<INotificationListener>>::iterator findListener(const INotificationListener& listener);

  std::vector<std::shared_ptr<INotificationListener>> listeners_;
  bool suspended_ = false;
  ZTString name_;
  mutable ZTMutex lock_;
};

}  // namespace uilib
