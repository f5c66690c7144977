// Linked into each test program that needs the driver stand-in installed in the system directory.
// When an nvapi.dll that is not ours is there (a real driver), install-stand-in has refused to
// replace it and none of those tests can mean anything: the program skips them all, saying why,
// and prints FOREIGN_DRIVER_SKIP_TEXT, which tells CTest that it skipped (SKIP_REGULAR_EXPRESSION).

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/InstalledStandIn.h"

namespace {

class InstalledStandInRequired : public ::testing::Environment {
 public:
  void SetUp() override {
    if (standin::foreignSystemDriver().empty()) return;
    std::printf("%s (%ls)\n", FOREIGN_DRIVER_SKIP_TEXT, standin::systemDriverPathShown().c_str());
    std::fflush(stdout);
    GTEST_SKIP() << "a driver that is not our stand-in is installed";
  }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new InstalledStandInRequired);

}  // namespace
