// A GoogleTest program with a disabled case: GoogleTest reports it without running it, and the
// program exits 0. The Windows job's verdict must not take it for a pass
// (tests/windows/RunTestsTest.cmake).
#include <gtest/gtest.h>

TEST(Disabled, DISABLED_NeverRuns) { FAIL() << "a disabled case ran"; }

TEST(Disabled, Runs) { SUCCEED(); }
