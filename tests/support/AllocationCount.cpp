#include "tests/support/AllocationCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace allocationcount {

void start() noexcept {
  allocations = 0;
  counting = true;
}

long stop() noexcept {
  counting = false;
  return allocations;
}

}  // namespace allocationcount

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// Every exe that counts with this file also checks, once, that the counting operator new is the
// one in use: a count of zero proves nothing otherwise.
TEST(AllocationCounter, SeesAnAllocation) {
  allocationcount::start();
  int* volatile p = new int(1);  // volatile: the compiler may not drop the pair
  long counted = allocationcount::stop();
  delete p;
  EXPECT_EQ(counted, 1) << "the counting operator new is the one in use";
}
