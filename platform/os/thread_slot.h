// A pointer of each thread's own, in a key of the C library's. A thread_local of a library loaded at
// run time would either take room of the static TLS block, which a host's other libraries may have
// used up (dlopen then fails), or have the loader allocate each thread's copy (which a host's leak
// checker reports); the first 32 keys of a process need neither.
#pragma once
#include <pthread.h>

namespace rovlak::os {

template <class T>
class ThreadSlot {
 public:
  // A process that has used up its keys gets none: Get() is then always null, and Set() keeps nothing.
  ThreadSlot() {
    if (::pthread_key_create(&key_, nullptr) != 0) key_ = kNoKey;
  }
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  T* Get() const { return key_ == kNoKey ? nullptr : static_cast<T*>(::pthread_getspecific(key_)); }
  void Set(T* value) const {
    if (key_ != kNoKey) ::pthread_setspecific(key_, value);
  }

 private:
  static constexpr pthread_key_t kNoKey = ~pthread_key_t{0};
  pthread_key_t key_;
};

}  // namespace rovlak::os
