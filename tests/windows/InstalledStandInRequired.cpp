// Linked, with its main, into each test program that needs the driver stand-in installed in the
// system directory. When an nvapi.dll that is not ours is there (a real driver), install-stand-in
// has refused to replace it and none of those tests can mean anything: the program skips them all,
// says why (FOREIGN_DRIVER_SKIP_TEXT), and exits with SKIP_CODE, the test's SKIP_RETURN_CODE. Only
// a run in which nothing failed ends so: a failure keeps its own exit code.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/InstalledStandIn.h"

namespace {

bool gForeignDriver = false;

class InstalledStandInRequired : public ::testing::Environment {
 public:
  void SetUp() override {
    if (standin::foreignSystemDriver().empty()) return;
    gForeignDriver = true;
    std::printf("%s (%ls)\n", FOREIGN_DRIVER_SKIP_TEXT, standin::systemDriverPathShown().c_str());
    std::fflush(stdout);
    GTEST_SKIP() << "a driver that is not our stand-in is installed";
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new InstalledStandInRequired);
  const int result = RUN_ALL_TESTS();
  return result == 0 && gForeignDriver ? SKIP_CODE : result;
}
