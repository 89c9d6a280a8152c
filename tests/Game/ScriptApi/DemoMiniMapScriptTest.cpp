// The mini map's markers of the demo's race display (Data/Scripts/game_interface.lua) beside the
// stripes' script (stripes_new.lua), in a bare Lua state: each script a coroutine of its own,
// resumed once a frame as the engine runs it, the engine's command router, interface and race
// state stood in for as the engine answers. The engine draws the map itself while its race camera
// runs, no takedown's view is on and the race is not over; the markers are the script's.
#include <gtest/gtest.h>

#include <string>

#include "Game/LuaHarness.h"
#include "Game/ScriptApi/DemoScriptStandIns.h"

namespace {

constexpr const char* kMiniMapEngine = R"(
    function StringToPointer(text) return text end
    -- The race as the engine keeps it: the race camera has taken over from the start's flight;
    -- the race is over (IsDeathMsg answers the level's race-over flag).
    cameraStarted, raceOver = true, false
    function IsLevelStartedAfterStripes() return cameraStarted end
    function IsDeathMsg() return raceOver end
    -- The display's windows; the player's arrow stands in the map's middle as the layout puts it
    -- at 1024 x 768, a checkpoint and the first opponent near it on the map.
    shown = {}
    function SetWindowVisible(ui, name, on) shown[ui .. "." .. name] = on end
    function GetWindowPosition(ui, name) if name == "map_self" then return 92, 660 end return 0, 0 end
    function GetWindowSize(ui, name) return 16, 16 end
    function GetMapCheckPointsCount() return 1 end
    function GetMapCheckPoint(i) return 110, 650 end
    function GetAIPosition(key) if key == "0" then return 90, 690 end return 0, 0 end
    function GetDeltaTime() return 0.05 end
    Update = coroutine.yield
    local dofileInRoot = dofile
    function dofile(path) return dofileInRoot(root .. "/" .. path) end
    -- What else the scripts call only acts, or answers nothing of use here.
    setmetatable(_G, { __index = function() return function() end end })

    -- A script of the game root, its interface shown.
    function StartShown(name)
        Start(name, root .. "/Data/Scripts/" .. name .. ".lua")
        Post(name, "add_object", name)
    end
    function Frames(n)
        for i = 1, n do ResumeScripts() end
    end
    -- The markers as the last frame left them: the arrow, the checkpoint's flag, the opponent.
    function Markers()
        local function on(name) return shown["game_interface." .. name] and 1 or 0 end
        return on("map_self") .. on("map_cp1") .. on("map_ai1")
    end
)";

class DemoMiniMapScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua.Run(std::string("root = '") + KX_DATA_DIR + "'");
        lua.Run(demoscripts::kScriptsAndCommands);
        lua.Run(kMiniMapEngine);
        lua.Run("StartShown('game_interface') StartShown('stripes_new') Frames(2)");
    }

    kxtest::LuaHarness lua;
};

// The markers show when the map does, from frame to frame through a race: not during the start's
// flight, while the race runs, not in a takedown's slowed view (which begins with its line and
// ends when the stripes' script hears the view is over), not once the race is over (the engine's
// flag, with the finish stripes, before the results come), not under the results, and again in
// the next race; a race the scripts end alone (a wreck) keeps them until its results.
TEST_F(DemoMiniMapScriptTest, TheMarkersShowWhenTheMapDoes) {
    struct Moment {
        const char* what;
        const char* engine; // Lua: what the engine does, then a frame runs
        const char* markers;
    };
    const Moment moments[] = {
        {"the start's flight", "cameraStarted = false", "000"},
        {"the race", "cameraStarted = true", "111"},
        {"a takedown's view", "Post('stripes_new', 'start', '') Post('game_interface', 'show_message', 'takedown1')",
         "000"},
        {"the view goes on", "", "000"},
        {"the view is over", "Post('stripes_new', 'close', '') Frames(1)", "111"},
        {"the player taken down",
         "Post('stripes_new', 'start', '') Post('game_interface', 'show_message', 'takedown2')", "000"},
        {"that view is over", "Post('stripes_new', 'close', '') Frames(1)", "111"},
        {"the race's end",
         "raceOver = true Post('stripes_new', 'in', '') Post('game_interface', 'show_message', 'lost!')", "000"},
        {"the results", "Frames(60) Post('game_interface', 'race_over', '')", "000"},
        {"the next race's flight", "raceOver = false cameraStarted = false Post('game_interface', 'race_start', '')",
         "000"},
        {"the next race", "cameraStarted = true", "111"},
        // A wreck ends the race for the scripts alone (the engine's flag stays clear): the map and
        // its markers stay until the results, where both go (the engine's map with the race's
        // time, which the results stop).
        {"the car wrecked", "Post('game_interface', 'game_over', '')", "111"},
        {"the wreck's results", "Frames(60) Post('game_interface', 'race_over', '')", "000"},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        lua.Run(m.engine);
        lua.Run("Frames(1)");
        EXPECT_EQ(lua.Eval("Markers()"), std::string("\"") + m.markers + "\"");
    }
}

} // namespace
