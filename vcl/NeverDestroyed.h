#pragma once
// A process-wide object that is never destroyed: others may still use it while the statics of the
// program are destroyed at exit, in whatever order that happens.

#include <utility>

template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  constexpr explicit NeverDestroyed(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ~NeverDestroyed() {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& operator*() noexcept { return value_; }
  T* operator->() noexcept { return &value_; }

 private:
  union {
    T value_;  // a union member: its destructor never runs
  };
};
