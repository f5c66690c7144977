#pragma once
// Counts every operator new of the test exe between start() and stop(). Compiled into each test
// exe that uses it (AllocationCount.cpp replaces the global operator new and delete, and brings a
// test that the replacement is the one in use).

namespace allocationcount {

void start() noexcept;  // from zero
long stop() noexcept;   // the count since start()

}  // namespace allocationcount
