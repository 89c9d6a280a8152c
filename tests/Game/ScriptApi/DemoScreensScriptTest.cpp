// The demo's main script (Data/Scripts/main.lua) with the screens of a race's end, the results
// ("menu_results"), the weapon panel's clock ("gamemenu") and the race's texts ("game_interface",
// its "Wrong way!" among them), in a bare Lua state: each script a coroutine of its own, resumed
// once a frame as the engine runs it, the engine's command router, interfaces, race clocks and the
// player's car stood in for as the engine answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Game/LuaHarness.h"
#include "Game/ScriptApi/DemoScriptStandIns.h"

namespace {

constexpr const char* kEngine = R"(
    -- Commands by the categories each script hears (list.dat).
    local hears = {
        main = { "main" },
        action_listener = { "main", "menu_results" },
        interface = { "menu_results", "gamemenu", "game_interface" },
    }
    function SendCommandByCategory(category, command, params)
        for _, name in ipairs(hears[category] or {}) do Post(name, command, params) end
    end
    -- An interface is its layout's name; showing and hiding one tells the script its layout names.
    local scriptOf = { mainmenu = "menu_main", results = "menu_results", gamemenu = "gamemenu" }
    function CreateInterface(layout) return layout end
    function ActivateInterface(ui) Post(scriptOf[ui] or ui, "add_object", ui) end
    function DeactivateInterface(ui) Post(scriptOf[ui] or ui, "delete_object", ui) end
    function StringToPointer(text) return text end
    -- Texts as printed (their width as a font of 8 pixels a character prints them; none for an
    -- empty one), the windows shown and hidden, on a 1024 x 768 screen.
    texts, visible = {}, {}
    function SetText(ui, name, text)
        texts[ui .. "." .. name] = text
        return 8 * string.len(text or "")
    end
    function SetTextString(ui, name, key)
        texts[ui .. "." .. name] = "{" .. key .. "}"
        return key == "" and 0 or 8 * string.len(key)
    end
    function SetWindowVisible(ui, name, on) visible[ui .. "." .. name] = on end
    function GetScreenResolution() return 1024, 768 end
    function GetTextPosition() return 0, 0 end
    function GetWindowPosition() return 0, 0 end
    function GetWindowSize() return 400, 48 end
    -- The clocks: the frame clock, the race's own ten minutes counting down from the level's
    -- start (SetLevelTime sets them, the time coefficient being 1), the checkpoint clock (0 until
    -- the first checkpoint, and once it ran out). The game's time scale stops them in a pause.
    clock, timeLeft, checkpointTimer, timeScale, frameTime = 0, 600, 0, 1, 0
    function SetTemp(scale) timeScale = scale end
    function GetDeltaTime() return frameTime end
    function SetLevelTime(seconds) timeLeft = seconds end
    levelStarted = false
    function SetLevelStarted(on) levelStarted = on end
    function IsLevelStarted() return levelStarted end
    function GetFullTime() return clock end
    local function Split(t)
        local whole = math.floor(t)
        return math.floor(whole / 60), math.mod(whole, 60), math.floor((t - whole) * 100)
    end
    function GetCheckpointTime() return Split(checkpointTimer) end
    function ClockText(t) return string.format("%02d:%02d", Split(t)) end
    function UpdateTime(ui) texts[ui .. ".time"] = ClockText(timeLeft) end
    -- The level's start tells the panel a race begins; the new level has not yet told the time
    -- ran out.
    levelFailedSent = false
    function StartLevel()
        timeLeft, levelFailedSent = 600, false
        Post("gamemenu", "init_game_interface", "")
    end
    -- The laps: the counter goes one past the last lap as the car crosses the finish line.
    lapNow, lapsInRace = 1, 2
    function GetCurrentRound() return lapNow end
    function GetRoundsNumber() return lapsInRace end
    levelStopped, quit = false, false
    function StopLevel() levelStopped = true end
    function KillAllTasks() quit = true end
    -- This race's best lap and the level's record, as three numbers each; 0s for none.
    bestLap, record = { 0, 0, 0 }, { 0, 0, 0 }
    function GetTimeBest() return bestLap[1], bestLap[2], bestLap[3] end
    function GetBestTimeAttack() return record[1], record[2], record[3] end
    place = 4
    function GetPlayerPlace() return place end
    -- The player's car on a route that runs along +x: its place, its heading (radians from +x) and
    -- its speed as reported (negative while it backs), half its speed over the ground, which the
    -- dial shows. The engine's backwards test: the heading more than a right angle away from the
    -- route's direction. Drive gives the heading and the dial's km/h.
    car = { x = 0, y = 0, heading = 0, speed = 0 }
    function GetPlayerPosition() return car.x, car.y, 0 end
    function GetPlayerDirection() return math.cos(car.heading), math.sin(car.heading), 0 end
    function GetPlayerSpeed() return math.abs(car.speed) end
    function IsPlayerMovingBackwards() return math.cos(car.heading) < -1e-9 end
    function Drive(heading, kmh)
        car.heading, car.speed = heading, kmh / 3.6 / 2
    end
    Update = coroutine.yield
    -- What else the scripts call only acts, or answers nothing of use here.
    setmetatable(_G, { __index = function() return function() end end })

    -- The game's dofile reads from the game root; this state's reads from the working folder.
    function StartIn(root)
        local plain = dofile
        dofile = function(path) return plain(root .. "/" .. path) end
    end
    -- Frames of dt seconds: the clocks run, then every script has its turn.
    function Frames(n, dt)
        for i = 1, n do
            frameTime = dt * timeScale
            clock = clock + frameTime
            timeLeft = timeLeft - frameTime
            -- The race's own time running out is told to the main scripts once, whatever the
            -- race's result, and the time held at 0 that frame.
            if timeLeft < 0 and not levelFailedSent then
                timeLeft, levelFailedSent = 0, true
                SendCommandByCategory("main", "level_failed", "")
            end
            car.x = car.x + math.cos(car.heading) * car.speed * 2 * frameTime
            car.y = car.y + math.sin(car.heading) * car.speed * 2 * frameTime
            if Tick then Tick(dt) end
            ResumeScripts()
        end
    end
    function Seconds(s) Frames(math.floor(s * 20 + 0.5), 0.05) end
    -- The pad's A (fire in the race, Enter in the menus) and Back (Escape), as the input sends them.
    function A(down)
        SendCommandByCategory("action_listener", "key_action", "fire," .. (down and "1" or "0"))
        SendCommandByCategory("action_listener", "standart_action", "enter," .. (down and "1" or "0"))
    end
    function Back()
        SendCommandByCategory("action_listener", "key_action", "exit,1")
        SendCommandByCategory("action_listener", "standart_action", "escape,1")
        Seconds(0.1)
        SendCommandByCategory("action_listener", "key_action", "exit,0")
        SendCommandByCategory("action_listener", "standart_action", "escape,0")
        Seconds(0.1)
    end
    -- From the main menu to GO.
    function Race()
        Seconds(0.5)
        Post("main", "start_race", "")
        Seconds(0.5)
        Post("main", "go", "")
        Seconds(0.1)
    end
    -- The race's end as the player's car reports it.
    function End() Post("main", "race_over", "") end
)";

class DemoScreensScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua.Run(demoscripts::kScriptsAndCommands);
        lua.Run(kEngine);
        lua.Run(std::string("StartIn('") + KX_DATA_DIR + "')");
        for (const char* script : {"main", "menu_results", "gamemenu", "game_interface"})
            lua.Run(std::string("Start('") + script + "', '" + KX_DATA_DIR + "/Data/Scripts/" + script + ".lua')");
    }
    std::string Text(const std::string& name) { return lua.Eval("texts['" + name + "']"); }

    kxtest::LuaHarness lua;
};

// The results stay until a button is pressed while they show. The pad's A fires in the race and
// chooses in the menus: a shot fired as the race is lost, whether A is let go before the results
// show or held on and let go on them (where letting go presses "Continue" when the pointer rests on
// it), leaves them showing, and Back then takes the player to the main menu, not out of the game.
// A or Enter pressed on the results, or a click of "Continue", leaves them.
TEST_F(DemoScreensScriptTest, OnlyAPressMadeOnTheResultsLeavesThem) {
    struct Case {
        const char* name;
        const char* atTheEnd;  // Lua, as the race ends (the results show three seconds later)
        const char* onResults; // Lua, a second after they show
        bool left;
    };
    const Case cases[] = {
        {"A held from a shot at the end, let go on the results over Continue", "A(true)",
         "A(false) Post('menu_results', 'button', 'menu')", false},
        {"A tapped at the end", "A(true) Seconds(0.2) A(false)", "", false},
        {"A tapped on the results", "", "A(true) Seconds(0.1) A(false) Post('menu_results', 'button', 'menu')", true},
        {"Continue clicked", "", "Post('menu_results', 'button', 'menu')", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua.Run("quit = false Race() Seconds(20) Post('main', 'outcome', 'lost!') End()");
        lua.Run(c.atTheEnd);
        lua.Run("Seconds(4)");
        ASSERT_EQ(lua.Eval("levelStopped"), "false");
        ASSERT_EQ(Text("results.place"), "\"{race_podium}\"") << "the results did not show";
        lua.Run(c.onResults);
        lua.Run("Seconds(2)");
        EXPECT_EQ(lua.Eval("levelStopped"), c.left ? "true" : "false");
        if (!c.left) {
            lua.Run("Back()");
            EXPECT_EQ(lua.Eval("levelStopped"), "true") << "Back left the results";
        }
        EXPECT_EQ(lua.Eval("quit"), "false");
        lua.Run("levelStopped = false Seconds(1)");
    }
}

// The panel's time keeps one meaning to the end: the race's own ten-minute clock until the first
// checkpoint is passed, the checkpoint clock from then on, down to 00:00 when it runs out and the
// race is lost, never the race's clock again; and when the race ends it stops where it stood,
// under the results too. The checkpoint clock as the race rules keep it: refilled at a checkpoint,
// running down, held at the race's end.
TEST_F(DemoScreensScriptTest, ThePanelsTimeKeepsOneMeaningToTheEnd) {
    struct Case {
        const char* name;
        double checkpointAt, bonus; // race seconds, clock seconds; no checkpoint with bonus 0
        double endAt;
    };
    const Case cases[] = {
        // Out at 25 s, the race's end heard at 28 s.
        {"the checkpoint clock runs out", 5, 20, 28},
        {"wrecked before the first checkpoint", 0, 0, 3},
        {"won with time on the checkpoint clock", 5, 30, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = std::to_string(c.checkpointAt), bonus = std::to_string(c.bonus);
        lua.Run("Race() raceStart = clock ended = false passed = false");
        lua.Run("function Tick(dt) "
                "  if ended then return end "
                "  if " +
                bonus + " > 0 and not passed and clock - raceStart >= " + at +
                " then "
                "    passed = true checkpointTimer = " +
                bonus +
                " "
                "  else checkpointTimer = math.max(0, checkpointTimer - dt) end "
                "end");
        lua.Run("Seconds(" + std::to_string(c.endAt - 1.0) + ")");
        EXPECT_EQ(Text("gamemenu.time"), lua.Eval("ClockText(passed and checkpointTimer or timeLeft)"));
        lua.Run("Seconds(1) ended = true End() Seconds(0.2)");
        const std::string atEnd = Text("gamemenu.time");
        if (c.bonus > 0 && c.endAt >= c.checkpointAt + c.bonus) {
            EXPECT_EQ(atEnd, "\"00:00\"");
        }
        // Under the results, and for a while after they show.
        lua.Run("Seconds(10)");
        EXPECT_EQ(Text("results.place").substr(0, 2), "\"{") << "the results did not show";
        EXPECT_EQ(Text("gamemenu.time"), atEnd);
        lua.Run("Post('menu_results', 'button', 'menu') Seconds(1) checkpointTimer = 0 Tick = nil");
    }
}

// The panel's clock and the results' time count from the same moment, GO: the race's own time
// stands full through the start camera's flight and the countdown, and when a race is lost before
// the first checkpoint the time gone on the panel's clock is the time the results give, to the
// second the panel shows.
TEST_F(DemoScreensScriptTest, ThePanelsClockAndTheResultsTimeCountFromGo) {
    // The level starts its ten minutes as the race loads; the flight and the countdown take 11 s.
    lua.Run("Seconds(0.5) Post('main', 'start_race', '') Seconds(5)");
    EXPECT_EQ(Text("gamemenu.time"), "\"10:00\"") << "the race's time runs before GO";
    lua.Run("Seconds(6) Post('main', 'go', '') Seconds(0.1)");
    EXPECT_EQ(Text("gamemenu.time"), "\"09:59\"");
    lua.Run("Seconds(126.5) Post('main', 'outcome', 'lost!') End() Seconds(0.2)");
    const std::string panel = Text("gamemenu.time");
    lua.Run("Seconds(4)");
    ASSERT_EQ(Text("results.place"), "\"{race_podium}\"");
    int minutes = 0, seconds = 0, resultMinutes = 0, resultSeconds = 0, hundredths = 0;
    ASSERT_EQ(std::sscanf(panel.c_str(), "\"%d:%d\"", &minutes, &seconds), 2) << panel;
    ASSERT_EQ(std::sscanf(Text("results.time").c_str(), "\"%d:%d.%d\"", &resultMinutes, &resultSeconds, &hundredths), 3)
        << Text("results.time");
    const double gone = 600 - (minutes * 60 + seconds);
    const double lasted = resultMinutes * 60 + resultSeconds + hundredths / 100.0;
    EXPECT_NEAR(lasted, 126.6, 0.1);
    // The panel shows whole seconds left: the time gone is the race's time rounded up.
    EXPECT_GE(gone, lasted) << panel << " against " << Text("results.time");
    EXPECT_LT(gone, lasted + 1) << panel << " against " << Text("results.time");
}

// "Wrong way!" is told, on its panel over the race, once the car has run against the route at
// speed for about a second, and goes as soon as it faces the route again; a spin on the way
// round, a crawl, or a car backing away along the route while turned round is not told; nor is it
// before GO, once the race is over, for a car being put back, or under the pause menu. Each case
// drives from GO and looks at what the screen shows at its marks ("+" told, "-" not).
TEST_F(DemoScreensScriptTest, TheWrongWayIsToldAfterASecondAgainstTheRouteAtSpeed) {
    struct Case {
        const char* name;
        const char* drive; // Lua, from GO on; Look() marks what the screen shows
        const char* seen;
    };
    const Case cases[] = {
        {"turned round at speed, then back",
         "Drive(0, 60) Seconds(3) Look() Drive(math.pi, 60) Seconds(0.8) Look() Seconds(0.4) Look() Seconds(5) Look() "
         "Drive(0, 60) Frames(1, 0.05) Look() Seconds(3) Look()",
         "--++--"},
        {"turned round, then across the route: still the wrong way until it faces the route",
         "Drive(math.pi * 0.9, 60) Seconds(1.5) Look() Drive(math.pi * 0.55, 60) Seconds(1) Look() "
         "Drive(math.pi * 0.45, 60) Frames(1, 0.05) Look()",
         "++-"},
        {"a crawl against the route", "Drive(math.pi, 10) Seconds(5) Look()", "-"},
        {"backing away along the route, turned round", "Drive(math.pi, -40) Seconds(5) Look()", "-"},
        {"spins", "for i = 1, 4 do Drive(math.pi, 60) Seconds(0.7) Look() Drive(0, 60) Seconds(0.7) Look() end",
         "--------"},
        {"the race over",
         "Drive(math.pi, 60) Seconds(1.5) Look() End() Frames(1, 0.05) Look() Seconds(2) Look() "
         "Seconds(3) Look()",
         "+---"},
        {"put back",
         "Drive(math.pi, 60) Seconds(1.5) Look() Post('main', 'put_back', '') Seconds(0.1) Look() "
         "Seconds(0.5) Look() Seconds(1) Look()",
         "+--+"},
        {"the pause menu over it",
         "Drive(math.pi, 60) Seconds(1.5) Look() Pause() Look() Seconds(3) Look() Pause() "
         "Seconds(0.5) Look() Seconds(1) Look()",
         "+---+"},
    };
    lua.Run(R"(
        function Look()
            local told = visible["game_interface.wrong_way_panel"] == true
                and texts["game_interface.wrong_way"] == "{wrong_way}"
            seen = seen .. (told and "+" or "-")
        end
        function Pause()
            SendCommandByCategory("action_listener", "key_action", "pause,1")
            Seconds(0.1)
            SendCommandByCategory("action_listener", "key_action", "pause,0")
            Seconds(0.1)
        end
    )");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua.Run("car = { x = 0, y = 0, heading = 0, speed = 0 } seen = ''");
        lua.Run("Race()");
        lua.Run(c.drive);
        EXPECT_EQ(lua.Eval("seen"), std::string("\"") + c.seen + "\"");
        lua.Run("Drive(0, 0) Post('main', 'outcome', 'lost!') End() Seconds(4) Post('menu_results', 'button', 'menu') "
                "Seconds(1)");
    }
}

// Turned round in the countdown, the car is told nothing before GO; from GO on it is watched.
TEST_F(DemoScreensScriptTest, NothingIsToldInTheCountdown) {
    lua.Run("seen = '' function Look() seen = seen .. (visible['game_interface.wrong_way_panel'] and '+' or '-') end");
    lua.Run("Seconds(0.5) Post('main', 'start_race', '') Drive(math.pi, 60) Seconds(8) Look()");
    lua.Run("Post('main', 'go', '') Seconds(0.5) Look() Seconds(1) Look()");
    EXPECT_EQ(lua.Eval("seen"), "\"--+\"");
}

// The results show the race's time, its best lap finished before the end and, beside it, the
// track's record, which may be another race's in another car; dashes where there is none.
TEST_F(DemoScreensScriptTest, TheResultsShowThisRacesBestLapBesideTheRecord) {
    struct Case {
        const char* name;
        const char* lap;    // GetTimeBest: minutes, seconds, hundredths
        const char* record; // GetBestTimeAttack
        const char* shownLap;
        const char* shownRecord;
    };
    const Case cases[] = {
        {"a lap finished, the record another car's", "1, 2, 50", "0, 58, 0", "01:02.50", "00:58.00"},
        {"no lap finished, no record", "0, 0, 0", "0, 0, 0", "--:--.--", "--:--.--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua.Run(std::string("bestLap = { ") + c.lap + " } record = { " + c.record + " }");
        // GO is heard a frame into Race()'s last tenth of a second, the end a frame after it is
        // reported: 125 s apart.
        lua.Run("Race() Seconds(124.9) Post('main', 'place_taken', '1st') End() Seconds(3.5)");
        EXPECT_EQ(Text("results.place"), "\"{1st}\"");
        EXPECT_EQ(Text("results.time"), "\"02:05.00\"");
        EXPECT_EQ(Text("results.lap"), std::string("\"") + c.shownLap + "\"");
        EXPECT_EQ(Text("results.best"), std::string("\"") + c.shownRecord + "\"");
        lua.Run("Post('menu_results', 'button', 'menu') Seconds(1)");
    }
}

// The race's own clock runs on behind a race that has ended, and its running out is told then too:
// after the results show it changes nothing on the screen (the results, the panels, the race's
// texts) and leaves them showing; the results still leave as before. Running out in a running
// race, it ends the race with its reason.
TEST_F(DemoScreensScriptTest, TheRaceClockRunningOutAfterTheResultChangesNothing) {
    struct Case {
        const char* name;
        const char* end; // Lua: how the race ends
        const char* place;
    };
    const Case cases[] = {
        {"won", "Post('game_interface', 'place', '1st') Seconds(0.1) End()", "\"{1st}\""},
        {"lost to the rivals", "Post('main', 'outcome', 'lost!') End()", "\"{race_podium}\""},
        {"wrecked", "Post('main', 'player_dead', '')", "\"{race_wrecked}\""},
        {"the checkpoint clock out", "Post('main', 'outcome', 'timeout!') End()", "\"{race_timeout}\""},
    };
    lua.Run(R"(
        function Screen()
            local lines = {}
            for k, v in pairs(texts) do table.insert(lines, k .. "=" .. tostring(v)) end
            for k, v in pairs(visible) do table.insert(lines, k .. ":" .. tostring(v)) end
            table.sort(lines)
            return table.concat(lines, "\n")
        end
    )");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua.Run("Race() Seconds(20)");
        lua.Run(c.end);
        lua.Run("Seconds(4)");
        ASSERT_EQ(Text("results.place"), c.place) << "the results did not show";
        const std::string screen = lua.Eval("Screen()");
        lua.Run("SetLevelTime(0.05) Seconds(30)");
        EXPECT_EQ(lua.Eval("levelFailedSent"), "true");
        EXPECT_EQ(lua.Eval("Screen()"), screen);
        EXPECT_EQ(lua.Eval("levelStopped"), "false");
        lua.Run("Post('menu_results', 'button', 'menu') Seconds(1)");
        EXPECT_EQ(lua.Eval("levelStopped"), "true");
        lua.Run("levelStopped = false");
    }
    // In a running race it is the end, and the results give its reason.
    lua.Run("Race() Seconds(20) SetLevelTime(0.05) Seconds(4)");
    EXPECT_EQ(Text("results.place"), "\"{race_timeout}\"");
    EXPECT_EQ(Text("results.reason"), "\"{why_race_clock}\"");
}

// The lap counter shows the lap under way, and the last lap at most once the finish line is
// crossed, under the finish stripes and the results.
TEST_F(DemoScreensScriptTest, TheLapCounterStopsAtTheLastLap) {
    lua.Run("Race() Seconds(1)");
    EXPECT_EQ(Text("game_interface.round"), "\"1/2\"");
    lua.Run("lapNow = 2 Seconds(1)");
    EXPECT_EQ(Text("game_interface.round"), "\"2/2\"");
    lua.Run("lapNow = 3 Seconds(1)");
    EXPECT_EQ(Text("game_interface.round"), "\"2/2\"");
    lua.Run("Post('game_interface', 'place', '1st') Seconds(0.1) End() Seconds(4)");
    EXPECT_EQ(Text("game_interface.round"), "\"2/2\"");
}

} // namespace
