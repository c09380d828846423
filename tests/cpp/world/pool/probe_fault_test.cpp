// A pool whose flight model makes no objects: the world is not built (CTest runs this program
// with LD_LIBRARY_PATH set to the flight model that returns no object).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "world_fixture.h"

namespace {

using namespace worldtest;

TEST(WorldProbe, PoolThatCannotMakeFlightModelsFailsTheConstruction) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    if (path == nullptr || std::string(path).find("null_object") == std::string::npos)
        GTEST_SKIP() << "run by CTest with the flight model that makes no objects";
    testing::internal::CaptureStdout();
    try {
        World w(config());
        ADD_FAILURE() << "built";
    } catch (const NativeLibError& e) {
        EXPECT_EQ(e.library(), "AeroCore.so");
        EXPECT_NE(std::string(e.what()).find("returned no object"), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
