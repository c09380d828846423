// A missile model that gives no more objects: the agent that asks for one is not built (a
// NativeLibError naming the model), so no agent ever holds a null handle. CTest runs this with
// SKYROOK_AGENT_FAULT set and LD_LIBRARY_PATH naming a model that makes a single object, which
// the adapter's probe at open takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "agents/ActorKit.h"
#include "common/errors.h"

namespace {

using namespace skyrook;

TEST(NoMissileObject, AgentsAreNotBuilt) {
    if (std::getenv("SKYROOK_AGENT_FAULT") == nullptr)
        GTEST_SKIP() << "run by CTest with SKYROOK_AGENT_FAULT set";
    testing::internal::CaptureStdout();  // the adapter's own message
    auto data = std::make_shared<InitialData>();
    // The one object the model made went to the probe, and from there to this agent (never
    // initialised or stepped here: it is the model's stand-in).
    MissileAgent first(0, data);
    EXPECT_TRUE(missile_handle_known(first.ptr));
    struct Case {
        const char* name;
        void (*build)(const std::shared_ptr<InitialData>&);
    } cases[] = {
        {"short range", [](const std::shared_ptr<InitialData>& d) { MissileAgent m(1, d); }},
        {"medium range", [](const std::shared_ptr<InitialData>& d) { MissileAgentMid m(0, d); }},
        {"fighter", [](const std::shared_ptr<InitialData>& d) { FighterAgent f(0, d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.build(data);
            ADD_FAILURE() << "built";
        } catch (const NativeLibError& e) {
            EXPECT_EQ(e.library(), "missile_core.so");
            EXPECT_NE(std::string(e.what()).find("returned no object"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(missile_handle_known(nullptr));
    testing::internal::GetCapturedStdout();
}

}  // namespace
