// The PTP/IP tests' program: it enters a network of its own before anything else runs (a test
// that needs one is skipped, with the reason, when it cannot), then runs the tests.
#include <gtest/gtest.h>

#include <string>

#include "network.h"

int main(int argc, char** argv) {
    std::string why;
    if (!zv::ptpip_test::EnterOwnNetwork(why)) {
        zv::ptpip_test::SetNetworkProblem(why);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
