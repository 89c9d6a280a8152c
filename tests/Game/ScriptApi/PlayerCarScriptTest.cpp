// The player's car script of the demo (Data/Scripts/jeep.lua) in a bare Lua state, the engine's
// functions stood in for: a pad's stick and trigger drive it by their share of travel, and a key
// drives it whole.
#include <gtest/gtest.h>

#include <string>

#include "Game/LuaHarness.h"

namespace {

constexpr const char* kStandIns = R"(
    local queue = {}
    local current = nil
    function Push(command, a, b) table.insert(queue, { command, a, b }) end
    function SetNextCommand() current = table.remove(queue, 1) return current ~= nil end
    function GetCurrentCommand() return current[1] end
    function GetCurrentParams() return current[2], current[3] end
    throttle, steering = 0, 0
    function SetCarParams(racer, t, s) throttle, steering = t, s end
    function GetDeltaTime() return 0.05 end
    function GetPlayerSpeed() return 0 end
    function StringToPointer(text) return text end
    function IsNitro() return false end
    Update = coroutine.yield
    globalObject = {}
    -- Whatever else the car calls does nothing here.
    setmetatable(_G, { __index = function() return function() end end })
)";

class PlayerCarScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua.Run(kStandIns);
        // The game's dofile reads from the game root; this state's reads from the working folder.
        lua.Run("local plain = dofile dofile = function(path) return plain('" + std::string(KX_DATA_DIR) +
                "/' .. path) end");
        lua.Run("car = coroutine.create(assert(loadfile('" + std::string(KX_DATA_DIR) + "/Data/Scripts/jeep.lua')))");
        Send("add_object", "racer");
    }
    void Send(const std::string& command, const std::string& a = "", const std::string& b = "") {
        lua.Run("Push('" + command + "', '" + a + "', '" + b + "')");
    }
    // Enough frames for the wheels to turn in wherever they go; answers (throttle, steering).
    std::pair<double, double> Settle() {
        lua.Run("for i = 1, 100 do local ok, e = coroutine.resume(car) assert(ok, e) end");
        return {std::stod(lua.Eval("throttle")), std::stod(lua.Eval("steering"))};
    }

    kxtest::LuaHarness lua;
};

TEST_F(PlayerCarScriptTest, AStickSteersAndATriggerDrivesByTheirShare) {
    Send("key_action", "right", "1");
    Send("key_action", "accelerate", "1");
    const auto [fullThrottle, fullLock] = Settle();
    ASSERT_GT(fullThrottle, 0.0);
    ASSERT_GT(fullLock, 0.0);
    Send("key_action", "right", "0");
    Send("key_action", "accelerate", "0");
    EXPECT_EQ(Settle(), std::make_pair(0.0, 0.0));

    // Half the stick's travel turns the wheels part of the way; the trigger likewise.
    Send("axis_action", "right", "0.50");
    Send("axis_action", "accelerate", "0.40");
    const auto [partThrottle, partLock] = Settle();
    EXPECT_GT(partLock, 0.0);
    EXPECT_LT(partLock, 0.8 * fullLock);
    EXPECT_GT(partThrottle, 0.0);
    EXPECT_LT(partThrottle, 0.8 * fullThrottle);
    // Past the pad's threshold the whole key goes down too, yet the stick's share still steers.
    Send("key_action", "right", "1");
    Send("axis_action", "right", "0.60");
    EXPECT_LT(Settle().second, 0.9 * fullLock);
    // The other way.
    Send("key_action", "right", "0");
    Send("axis_action", "right", "0.00");
    Send("axis_action", "left", "1.00");
    EXPECT_NEAR(Settle().second, -fullLock, 1e-6);
    // Back at rest, the keyboard's key steers whole again.
    Send("axis_action", "left", "0.00");
    Send("key_action", "left", "1");
    EXPECT_NEAR(Settle().second, -fullLock, 1e-6);
}

} // namespace
