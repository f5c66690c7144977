// A GoogleTest program one of whose cases skips itself: the Windows job's verdict must not take
// it for a pass, though the program exits 0 (tests/windows/RunTestsTest.cmake).
#include <gtest/gtest.h>

TEST(Skipping, OneCase) { GTEST_SKIP() << "skipped, as a case does where its system lacks something"; }

TEST(Skipping, AnotherCase) { SUCCEED(); }
