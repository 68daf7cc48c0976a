/*
 * Wraps one pthread key per object; the constructor tries to create it, and the other members test
 * that result before using it.
 */
#include "pal/thread/PalThreadSlot.h"

#include <pthread.h>

#include <type_traits>

namespace pal {

static_assert(std::is_same_v<pthread_key_t, unsigned>, "the slot keeps the key as an unsigned");

ThreadSlot::ThreadSlot(Cleanup cleanup) {
  pthread_key_t key;
  valid_ = pthread_key_create(&key, cleanup) == 0;
  // Zero can be a real key, so valid_ alone marks failure.
  if (valid_) key_ = key;
}

ThreadSlot::~ThreadSlot() {
  if (valid_) pthread_key_delete(key_);
}

void* ThreadSlot::get() const { return valid_ ? pthread_getspecific(key_) : nullptr; }

bool ThreadSlot::set(void* value) { return valid_ && pthread_setspecific(key_, value) == 0; }

}  // namespace pal
