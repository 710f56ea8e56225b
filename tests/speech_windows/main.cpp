// Test entry: COM on the main thread (the drivers' UI thread), the automation stand-ins registered for
// the run and removed afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"

namespace {

class StandInEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(lirevo::testing::registerAutomationStandIns());
    }
    void TearDown() override { lirevo::testing::unregisterAutomationStandIns(); }
};

}  // namespace

int main(int argc, char** argv) {
    // A crash must end the run with a failure, not wait on an error dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new StandInEnvironment);
    return RUN_ALL_TESTS();
}
