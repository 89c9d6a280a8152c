// The player's car script of the demo (Data/Scripts/jeep.lua) in a bare Lua state, the engine's
// functions stood in for: a pad's stick and trigger drive it by their share of travel, and a key
// drives it whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Game/LuaHarness.h"
#include "support/TempDir.h"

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
    function StringToPointer(text) return text end
    -- The car's questions answered as the engine answers them on the grid before the start: the
    -- car stands at the origin facing +x with an empty nitro meter, no opponents, no route.
    function GetPlayerSpeed() return 0 end
    function GetPlayerPosition() return 0, 0, 1 end
    function GetPlayerDirection() return 1, 0, 0 end
    function GetNitro() return 0 end
    function IsLevelStarted() return false end
    function IsLevelStartedAfterStripes() return false end
    function GetEnemiesCount() return 0 end
    Update = coroutine.yield
    globalObject = {}
    -- What else the car calls answers nothing, in the engine too: it only acts.
    setmetatable(_G, { __index = function() return function() end end })
)";

class PlayerCarScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua.Run(kStandIns);
        // The game's dofile reads from the game root; this state's reads from the working folder.
        lua.Run("local plain = dofile dofile = function(path) return plain('" + std::string(KX_DATA_DIR) +
                "/' .. path) end");
        // Its io library opens files under the game root, as the game's does: here a folder of the
        // test's own, which holds the files of gates the cases give.
        lua.Run("local plainOpen = io.open io.open = function(path, mode) return plainOpen('" + root.Path() +
                "/' .. path, mode) end");
        StartCar();
    }
    // The mission's file of gates, with this text, named to the car ("gates") as the mission's
    // rules script names it at the start.
    void GiveGates(const std::string& text) {
        root.Write("Data/Levels/gates.txt", text);
        Send("gates", "gates.txt");
    }
    // The car's script from its first line, told which racer it drives.
    void StartCar() {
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

    kxtest::TempDir root;
    kxtest::LuaHarness lua;
};

// Right turns the car to the right as the screen shows the world (its y axis to the right of its
// x axis): the wheels turn toward the car's own left-hand side in world terms, a negative steer.
TEST_F(PlayerCarScriptTest, AStickSteersAndATriggerDrivesByTheirShare) {
    Send("key_action", "right", "1");
    Send("key_action", "accelerate", "1");
    const auto [fullThrottle, fullLock] = Settle();
    ASSERT_GT(fullThrottle, 0.0);
    ASSERT_LT(fullLock, 0.0);
    Send("key_action", "right", "0");
    Send("key_action", "accelerate", "0");
    EXPECT_EQ(Settle(), std::make_pair(0.0, 0.0));

    // Half the stick's travel turns the wheels part of the way; the trigger likewise.
    Send("axis_action", "right", "0.50");
    Send("axis_action", "accelerate", "0.40");
    const auto [partThrottle, partLock] = Settle();
    EXPECT_LT(partLock, 0.0);
    EXPECT_GT(partLock, 0.8 * fullLock);
    EXPECT_GT(partThrottle, 0.0);
    EXPECT_LT(partThrottle, 0.8 * fullThrottle);
    // Past the pad's threshold the whole key goes down too, yet the stick's share still steers.
    Send("key_action", "right", "1");
    Send("axis_action", "right", "0.60");
    EXPECT_GT(Settle().second, 0.9 * fullLock);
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

// The stand-ins of a car on a straight road, answering as the engine does: where the car is and
// how fast it goes (sim: the speed over the world's clock, which runs at twice the frame clock,
// never negative), the way it faces (+x, along the road), the road's slope, the opponents (each
// standing at (x, y) or keeping its place ahead of the car), the mission's lines (whole numbers for
// the scripts, none of them a place), and what the car's script did (spawned, placed, turned,
// sent). The cases give the file of where the gates stand (GiveGates).
// The route is 200 pieces 10.5 units apart along -x from x = 1000 in the pieces' order, the race
// running the other way, toward +x; the pieces close a ring, so a walk of n pieces on from the
// first lands on piece n of 200.
constexpr double kGateX = 30.0;
constexpr const char* kRoadWorld = R"(
        sim = { x = 0, y = 0, z = 1, kmh = 0 }
        slope = 0
        opponents = {}
        raceFrame = 0
        -- The mission's lines as GetCheckPointInfo answers them (values 2, 3, 4 and 1): level
        -- one's, whose third line's whole numbers are 2 1 0.
        missionLines = { { 0, 0, 0, 1 }, { 1, 0, 0, 1 }, { 2, 1, 0, 1.5 }, { 3, 0, 0, 1 } }
        function GetCheckPointsCount() return table.getn(missionLines) end
        function GetCheckPointInfo(k)
            local l = missionLines[k + 1]
            if l then return l[1], l[2], l[3], l[4] end
        end
        function IsLevelStartedAfterStripes() return true end
        function IsLevelStarted() return started end
        function GetPlayerPosition() return sim.x, sim.y, sim.z end
        function GetPlayerDirection() return 1, 0, 0 end
        function GetPlayerSpeed() return math.abs(sim.kmh) / 3.6 / 2 end
        function Spawn() spawned = true end
        function SetPosition(racer, x, y, z) placed = { x, y, z } end
        function SetRotation(racer, ax, ay, az) turned = az end
        function SendCommandByName(script, command) table.insert(sent, script .. ":" .. command) end
        function RoadHeight(x) return 0.5 + slope * x end
        function GetSplineLinePoint(n)
            local x = 1000 - 10.5 * math.mod(math.max(math.floor(n), 0), 200)
            return x, 0, RoadHeight(x)
        end
        -- Where opponent n stands: still at (x, y), or keeping its place ahead of the car.
        function OpponentAt(n)
            local o = opponents[n + 1]
            if o.ahead then return sim.x + o.ahead, sim.y end
            return o.x, o.y
        end
        function GetEnemiesCount() return table.getn(opponents) end
        -- As the engine answers: the point of the route's line (from its start half a piece
        -- before the first piece's centre, x = 1005.25, along -x, walked in half units) that first
        -- comes within 25 units of the opponent in x and in y, or the line's start when none does;
        -- measured afresh only on the opponent's own frame (the race counts its frames round the
        -- opponents), else where it was last measured (the line's start before the first time).
        function GetEnemySplinePosition(n)
            local o = opponents[n + 1]
            if not o then return 0, 0, 0 end
            if math.mod(raceFrame, table.getn(opponents)) == n then
                local ox, oy = OpponentAt(n)
                local d = math.max(0, math.ceil((1005.25 - ox - 25) / 0.5) * 0.5)
                if math.abs(oy) > 25 or 1005.25 - d < ox - 25 or d >= 2100 then d = 0 end
                o.distance = d
            end
            local x = 1005.25 - (o.distance or 0)
            return x, 0, RoadHeight(x)
        end
        function Sent(what)
            for _, s in ipairs(sent) do if s == what then return true end end
            return false
        end
    )";

// The put-back's rules, on a straight route along x (its pieces 10.5 units apart, the race running
// toward +x, a gate standing on it at x = 30) with the car's motion played for three seconds of
// 1/20 s frames: a car caught against a wall, or creeping along it, for two seconds with a pedal
// held, or off the road, is put back; one driven, waiting, held on both pedals, backing away on
// purpose, climbing slowly or pushing an opponent (which the engine reports where the route's line
// first comes near it, ahead of it) is not. A car put back is set down on the route's centre at or
// behind where it was caught, so never past a gate it had not reached, at the route's height,
// facing along it and clear of the opponents; it is the car's own put-back, not the race's respawn,
// which would spend a respawn and lose the "win without respawn" achievement.
TEST_F(PlayerCarScriptTest, ThePutBacksRules) {
    lua.Run(kRoadWorld);
    struct Case {
        const char* name;
        const char* pedals; // the keys held, as key actions
        double startKmh, kmhPerSecond, topKmh;
        double startX;
        double across;       // units to the right of the route
        const char* setting; // Lua run before the frames: slope of the road, opponents
        bool putBack;
    };
    const Case cases[] = {
        {"caught against a wall", "accelerate", 0, 0, 0, 0, 8, "", true},
        {"caught against a wall just before the gate", "accelerate", 0, 0, 0, 26, 8.5, "", true},
        {"rocking against a wall", "accelerate then brake", 0, 0, 0, 0, 8, "", true},
        {"backed into a wall", "brake", 0, 0, 0, 0, 8, "", true},
        {"creeping along a wall", "accelerate", 15, 0, 15, 0, 8.5, "", true},
        {"creeping a little faster", "accelerate", 24, 0, 24, 0, 8.5, "", true},
        {"creeping along a wall up a slope", "accelerate", 15, 0, 15, 0, 8.5, "slope = 0.2", true},
        {"held by an opponent's car", "accelerate", 0, 0, 0, 0, 0, "opponents = { { ahead = 4 } }", true},
        {"caught where an opponent stands on the route", "accelerate", 0, 0, 0, 0, 8,
         "opponents = { { x = -8, y = 0 }, { x = -18.5, y = 0 } }", true},
        {"off the road", "", 0, 0, 0, 0, 15, "", true},
        {"climbing slowly", "accelerate", 15, 0, 15, 0, 2, "slope = 0.2", false},
        {"pushing an opponent", "accelerate", 12, 0, 12, 0, 1, "opponents = { { ahead = 4 } }", false},
        {"pushing an opponent near the wall", "accelerate", 12, 0, 12, 0, 8, "opponents = { { ahead = 4 } }", false},
        {"reversing on purpose", "brake", -10, 0, -10, 0, 0, "", false},
        {"driving", "accelerate", 80, 0, 80, 0, 3, "", false},
        {"pulling away from a standstill", "accelerate", 0, 70, 80, 0, 0, "", false},
        {"waiting with no pedal held", "", 0, 0, 0, 0, 0, "", false},
        {"held on both pedals", "accelerate brake", 0, 0, 0, 0, 0, "", false},
        {"on the grid before the start", "accelerate", 0, 0, 0, 0, 0, "started = false", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua.Run("slope = 0 opponents = {} sent = {} started = true");
        lua.Run(c.setting);
        StartCar();
        GiveGates("gate 30 0\n");
        const std::string pedals = c.pedals;
        const bool rocking = pedals.find(" then ") != std::string::npos;
        for (const char* key : {"accelerate", "brake"})
            Send("key_action", key, !rocking && pedals.find(key) != std::string::npos ? "1" : "0");
        // Rocking: the throttle and the brake by turns, a little under a second each.
        lua.Run(std::string("rocking = ") + (rocking ? "true" : "false"));
        lua.Run("sim = { x = " + std::to_string(c.startX) + ", y = " + std::to_string(-c.across) + ", z = 1, kmh = " +
                std::to_string(c.startKmh) + " } spawned, placed, turned, at = false, false, false, false");
        lua.Run("for frame = 1, 60 do "
                "  if rocking and math.mod(frame, 16) == 1 then "
                "    local forward = math.mod(frame, 32) == 1 "
                "    Push('key_action', 'accelerate', forward and '1' or '0') "
                "    Push('key_action', 'brake', forward and '0' or '1') "
                "  end "
                "  raceFrame = raceFrame + 1 "
                "  local ok, e = coroutine.resume(car) assert(ok, e) "
                "  if placed then at = frame * 0.05 break end "
                "  sim.kmh = math.min(sim.kmh + " +
                std::to_string(c.kmhPerSecond) + " * 0.05, " + std::to_string(c.topKmh) +
                ") "
                "  if sim.kmh < 0 then sim.kmh = math.max(sim.kmh, " +
                std::to_string(c.topKmh) +
                ") end "
                "  sim.x = sim.x + sim.kmh / 3.6 * 0.05 "
                "  sim.z = 1 + slope * sim.x "
                "end");
        // Never the race's respawn, and nothing told to the achievements.
        EXPECT_EQ(lua.Eval("spawned"), "false");
        EXPECT_EQ(lua.Eval("Sent('new_achievement:unlock')"), "false");
        ASSERT_EQ(lua.Eval("placed ~= false"), c.putBack ? "true" : "false") << "at " << lua.Eval("sim.x, sim.kmh");
        EXPECT_EQ(lua.Eval("Sent('main:put_back')"), c.putBack ? "true" : "false");
        if (!c.putBack) continue;
        const double at = std::stod(lua.Eval("at"));
        EXPECT_GE(at, 2.0);
        EXPECT_LE(at, 2.2);
        ASSERT_EQ(lua.Eval("type(turned)"), "\"number\"") << "not turned along the route";
        // On the route's centre at or a little behind where it was held (farther behind an opponent), never past the gate ahead,
        // over the road at its height, facing +x.
        const double held = std::stod(lua.Eval("sim.x"));
        const double x = std::stod(lua.Eval("placed[1]"));
        EXPECT_LE(x, held + 1e-6);
        EXPECT_GE(x, held - 35.0);
        if (held < kGateX) {
            EXPECT_LE(x, kGateX);
        }
        EXPECT_NEAR(std::stod(lua.Eval("placed[2]")), 0.0, 1e-6);
        const double road = std::stod(lua.Eval("0.5 + slope * placed[1]"));
        EXPECT_GT(std::stod(lua.Eval("placed[3]")), road + 0.5);
        EXPECT_LT(std::stod(lua.Eval("placed[3]")), road + 2.0);
        EXPECT_NEAR(std::stod(lua.Eval("turned")), 3.14159265 / 2, 1e-3);
        // Clear of every opponent.
        EXPECT_EQ(lua.Eval("(function() for n = 0, GetEnemiesCount() - 1 do "
                           "local ox, oy = OpponentAt(n) "
                           "local dx, dy = ox - placed[1], oy - placed[2] "
                           "if dx * dx + dy * dy < 64 then return false end end "
                           "return true end)()"),
                  "true");
    }
}

// A gate counts only when the car comes within ten units of its middle: a car that runs on wide of
// the road may pass one uncounted, and is then never put back past it, wherever it is caught, on or
// off the road; once the race counts a gate after such a stretch, the car is put back where it was
// caught again. A stretch run wide where no gate stands sends the car back no farther than where it
// was caught, and so does any stretch where the mission does not say where the gates stand. A
// crossing of the gate's line counts only near the gate: a car driven the wrong way across the
// point of the ring opposite the gate, where the ring's far side runs, is put back where it was
// caught, not half a lap away. The route of the put-back's rules, its gate at x = 30 counted by the
// race when the car comes within ten units of it, the car's script hearing of it
// ("checkpoint_passed") two frames later, as it does through the head-up display's script; the
// car's way (x, y and its speed) as a function of time.
TEST_F(PlayerCarScriptTest, ThePutBackNeverPassesAGateTheRaceDidNotCount) {
    lua.Run(kRoadWorld);
    struct Range {
        double from, to;
    };
    struct Case {
        const char* name;
        const char* way; // Lua: sim.x, sim.y, sim.kmh at time t, the throttle held all along
        bool counted;    // the race counted the gate
        Range placed;    // where the car is put back, the mission placing the gate
    };
    const double justBefore = kGateX - 11; // the piece at or behind the gate lies within one piece of it
    const Case cases[] = {
        {"15 units off the road at 80 km/h past the gate",
         "sim.x, sim.y, sim.kmh = 4 + 22.2 * t, -15, 80",
         false,
         {justBefore, kGateX}},
        {"over the wall before the gate, back on the road past it and caught on the wall",
         "sim.x = math.min(22.2 * t, 42) sim.y = (sim.x < 10 or sim.x > 38) and -8 or -15 "
         "sim.kmh = sim.x < 42 and 80 or 0",
         false,
         {justBefore, kGateX}},
        {"over the wall across the gate's line, back on the road and caught on the wall 70 units on",
         "sim.x = math.min(22.2 * t, 100) sim.y = (sim.x > 20 and sim.x < 40) and -15 or -8 "
         "sim.kmh = sim.x < 100 and 80 or 0",
         false,
         {justBefore, kGateX}},
        {"over the wall and back before the gate, through it and caught on the wall past it",
         "sim.x = math.min(22.2 * t, 60) sim.y = (sim.x > 10 and sim.x < 20) and -15 or -8 "
         "sim.kmh = sim.x < 60 and 80 or 0",
         true,
         {45, 60}},
        // Wider of the gate than GATE_REACH, yet within the race's ten units: the race's count,
        // heard after the car crossed the gate's line, stands.
        {"through the gate 9.8 units wide of its middle, caught on the wall past it",
         "sim.x = math.min(22.2 * t, 60) sim.y = -9.8 sim.kmh = sim.x < 60 and 80 or 0",
         true,
         {45, 60}},
        // Off the road long after the gate, where no gate stands: put back where it was caught.
        {"through the gate, then off the road",
         "sim.x = 22.2 * t sim.y = sim.x < 50 and -3 or -15 sim.kmh = 80",
         true,
         {75, 95}},
        {"on the road all along, caught on the wall past the gate",
         "sim.x = math.min(22.2 * t, 60) sim.y = -8 sim.kmh = sim.x < 60 and 80 or 0",
         true,
         {45, 60}},
        {"15 units off the road from x = -129 to -120, then 100 units on the road, caught on the wall short of the "
         "gate",
         "sim.x = math.min(-140 + 22.2 * t, -20) sim.y = (sim.x >= -129 and sim.x <= -120) and -15 or -8 "
         "sim.kmh = sim.x < -20 and 80 or 0",
         false,
         {-35, -20}},
        // The ring's pieces 100 on from the gate's lie about x = -1020: across them, the gate is
        // half a lap behind the car as much as ahead of it.
        {"the wrong way across the point of the ring opposite the gate, caught on the wall",
         "sim.x = math.max(-1000 - 22.2 * t, -1030) sim.y = -8 sim.kmh = sim.x > -1030 and 80 or 0",
         false,
         {-1045, -1030}},
    };
    for (const bool placed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (placed ? "" : ", no gate placed"));
            lua.Run("slope = 0 opponents = {} sent = {} started = true counted = false heard = nil");
            StartCar();
            if (placed) GiveGates("gate 30 0\n");
            Send("key_action", "accelerate", "1");
            lua.Run("placed = false");
            lua.Run(std::string("function Way(t) ") + c.way + " sim.z = RoadHeight(sim.x) + 0.5 end");
            lua.Run("for frame = 1, 200 do "
                    "  Way(frame * 0.05) "
                    "  local dx, dy, dz = sim.x - " +
                    std::to_string(kGateX) +
                    ", sim.y, sim.z - RoadHeight(sim.x) "
                    "  if not counted and dx * dx + dy * dy + dz * dz < 100 then "
                    "    counted = true heard = frame + 2 "
                    "  end "
                    "  if heard == frame then Push('checkpoint_passed', '1') end "
                    "  raceFrame = raceFrame + 1 "
                    "  local ok, e = coroutine.resume(car) assert(ok, e) "
                    "  if placed then break end "
                    "end");
            ASSERT_EQ(lua.Eval("placed ~= false"), "true") << "at " << lua.Eval("sim.x, sim.y");
            EXPECT_EQ(lua.Eval("counted"), c.counted ? "true" : "false");
            const double x = std::stod(lua.Eval("placed[1]"));
            const double caught = std::stod(lua.Eval("sim.x"));
            std::printf("%s%s: put back from x = %.1f to x = %.1f\n", c.name, placed ? "" : " (no gate placed)", caught,
                        x);
            // Not knowing where the gate stands, the car goes back no farther than the piece at or
            // behind where it was caught.
            const Range range = placed ? c.placed : Range{caught - 11, caught};
            EXPECT_GE(x, range.from) << "caught at " << caught;
            EXPECT_LE(x, range.to) << "caught at " << caught;
        }
    }
}

// Where the gates stand comes from a file of their own that the mission names ("gate x y" lines),
// never from the mission's whole numbers for the scripts: a car that ran wide past a gate the
// file places is set down just before it, a gate at the origin too; one the file does not place
// (or a mission that names no file, or one that is not there, or one whose lines are not gate
// lines) sends the car back no farther than where it was caught. The race counts two gates, at
// x = 0 and x = 150, each when the car comes within ten units of it, in order; the car runs 15
// units wide past the first, back onto the road and is caught on the wall at x = 60.
TEST_F(PlayerCarScriptTest, TheGatesStandWhereTheMissionsFileOfGatesSays) {
    lua.Run(kRoadWorld);
    struct Case {
        const char* name;
        const char* gates; // the file's text; nullptr: the mission names no file
        bool named;        // the file is named to the car (false with a text: named but not there)
        bool before;       // set down just before the gate at the origin, else where caught
    };
    const Case cases[] = {
        {"every gate placed", "gate 0 0\ngate 150 0\n", true, true},
        {"only the gate passed placed, at the origin", "// the first gate only\n  gate 0 0\n", true, true},
        {"the gates placed in decimals", "gate 0.0 -0.0\ngate 150.25 0\n", true, true},
        {"only a gate not passed placed", "gate 150 0\n", true, false},
        {"no file named", nullptr, true, false},
        {"a file named that is not there", "gate 0 0\n", false, false},
        {"the mission's own lines, whose third has the whole numbers 2 1 0",
         "1.0 0 0 0 turret,100 40 bonus_health,40\n1.5 2 1 0 turret,100 50 bonus_health,50;bonus_nitro,50\n"
         "sources\nturret turret1 1 10 turret,100\n",
         true, false},
        {"lines that place nothing", "gate 0\ngate zero 0\ngate 0 0 0\ngate nan 0\ngate 1e999 0\nGATE 0 0\n", true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua.Run("slope = 0 opponents = {} sent = {} started = true placed = false "
                "raceGates = { 0, 150 } nextGate = 1 heard = nil");
        StartCar();
        if (c.gates && c.named) {
            GiveGates(c.gates);
        } else if (c.gates) {
            Send("gates", "elsewhere.txt");
        }
        Send("key_action", "accelerate", "1");
        lua.Run("for frame = 1, 300 do "
                "  sim.x = math.min(-40 + 22.2 * frame * 0.05, 60) "
                "  sim.y = (sim.x > -15 and sim.x < 15) and -15 or -8 "
                "  sim.kmh = sim.x < 60 and 80 or 0 "
                "  sim.z = RoadHeight(sim.x) + 0.5 "
                "  local g = raceGates[nextGate] "
                "  if g and (sim.x - g) * (sim.x - g) + sim.y * sim.y < 100 then "
                "    nextGate = nextGate + 1 heard = frame + 2 "
                "  end "
                "  if heard == frame then Push('checkpoint_passed', '1') end "
                "  raceFrame = raceFrame + 1 "
                "  local ok, e = coroutine.resume(car) assert(ok, e) "
                "  if placed then break end "
                "end");
        ASSERT_EQ(lua.Eval("placed ~= false"), "true");
        EXPECT_EQ(lua.Eval("nextGate"), "1") << "the race counted the first gate";
        const double caught = std::stod(lua.Eval("sim.x"));
        const double x = std::stod(lua.Eval("placed[1]"));
        std::printf("%s: put back from x = %.1f to x = %.1f\n", c.name, caught, x);
        EXPECT_LE(x, c.before ? 0.0 : caught);
        EXPECT_GE(x, (c.before ? 0.0 : caught) - 11);
    }
}

// A car caught on a wall whose driver taps a pedal and steers away, over and over, rather than
// holding it, is put back all the same, whatever the rhythm; a car that gets on between the taps,
// one that waits with no pedal pressed, and one held with both pedals stay. The car against the
// wall at y = -8 rocks to and fro by half a unit at up to 7 km/h; the pedals as a function of
// time, for up to 20 s.
TEST_F(PlayerCarScriptTest, ACarStalledByAWallIsPutBackWhateverTheRhythmOfItsPedals) {
    lua.Run(kRoadWorld);
    struct Case {
        const char* name;
        const char* pedals; // Lua: accelerate, brake (booleans) at time t
        const char* way;    // Lua: sim.x and sim.kmh at time t, the pedals pressed or not (on)
        double within;      // put back by this time (s); 0: never
    };
    const char* const rocking = "sim.x = 0.5 * math.sin(3 * t) sim.kmh = on and 7 or 0";
    const Case cases[] = {
        {"tapping the throttle 0.8 s in every 2.5 s", "accelerate = math.mod(t, 2.5) < 0.8", rocking, 8},
        {"tapping the throttle 0.8 s in every 3 s", "accelerate = math.mod(t, 3) < 0.8", rocking, 8},
        {"tapping the brake 0.8 s in every 2 s", "brake = math.mod(t, 2) < 0.8", rocking, 8},
        {"the throttle and the brake by turns, a tap in every second",
         "accelerate = math.mod(t, 2) < 0.5 "
         "brake = math.mod(t + 1, 2) < 0.5",
         rocking, 8},
        {"short taps of 0.3 s in every 3 s", "accelerate = math.mod(t, 3) < 0.3", rocking, 15},
        {"tapping the throttle 1 s in every 2 s, getting on at 10 km/h", "accelerate = math.mod(t, 2) < 1",
         "if on then sim.x = sim.x + 10 / 3.6 * 0.05 end sim.kmh = on and 10 or 0", 0},
        {"waiting with no pedal pressed", "", rocking, 0},
        {"one press of half a second, then waiting", "accelerate = t < 0.5", rocking, 0},
        {"tapping both pedals together", "accelerate = math.mod(t, 2.5) < 0.8 brake = accelerate", rocking, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lua.Run("slope = 0 opponents = {} sent = {} started = true placed = false at = nil "
                "sim = { x = 0, y = -8, z = 1, kmh = 0 } pressed = { accelerate = false, brake = false }");
        StartCar();
        // Steering away from the wall all along.
        Send("key_action", "right", "1");
        lua.Run(std::string("function Pedals(t) local accelerate, brake = false, false ") + c.pedals +
                " return accelerate, brake end");
        lua.Run(std::string("function Way(t, on) ") + c.way + " sim.z = RoadHeight(sim.x) + 0.5 end");
        lua.Run("for frame = 1, 400 do "
                "  local t = frame * 0.05 "
                "  local accelerate, brake = Pedals(t) "
                "  for key, down in pairs({ accelerate = accelerate, brake = brake }) do "
                "    if down ~= pressed[key] then Push('key_action', key, down and '1' or '0') pressed[key] = down end "
                "  end "
                "  raceFrame = raceFrame + 1 "
                "  local ok, e = coroutine.resume(car) assert(ok, e) "
                "  if placed then at = t break end "
                "  Way(t, accelerate or brake) "
                "end");
        if (c.within == 0) {
            EXPECT_EQ(lua.Eval("placed"), "false") << "put back at " << lua.Eval("at");
            continue;
        }
        ASSERT_EQ(lua.Eval("placed ~= false"), "true") << "never put back";
        const double at = std::stod(lua.Eval("at"));
        std::printf("%s: put back after %.2f s\n", c.name, at);
        EXPECT_LE(at, c.within);
        EXPECT_EQ(lua.Eval("Sent('main:put_back')"), "true");
        // Where it was caught.
        const double x = std::stod(lua.Eval("placed[1]"));
        EXPECT_LE(x, 0.5);
        EXPECT_GE(x, -11.0);
    }
}

// A brake held to back away from the wall the car was caught on, and still held once the car is
// set down on the road, does not drive it back the wrong way: the brake drives it again once let go
// and pressed anew, and the throttle drives it at once. The car standing with that brake held is
// not caught again.
TEST_F(PlayerCarScriptTest, ABrakeHeldThroughAPutBackDrivesTheCarBackOnlyWhenPressedAgain) {
    lua.Run(kRoadWorld);
    const auto frames = [this](int n) {
        lua.Run("for frame = 1, " + std::to_string(n) + " do local ok, e = coroutine.resume(car) assert(ok, e) end");
    };
    for (const char* after : {"brake", "accelerate"}) {
        SCOPED_TRACE(after);
        lua.Run("slope = 0 opponents = {} sent = {} started = true");
        StartCar();
        // Backed into the wall, the brake held: put back after two seconds.
        Send("key_action", "brake", "1");
        lua.Run("sim = { x = 0, y = -8, z = 1, kmh = 0 } spawned, placed, turned = false, false, false");
        frames(50);
        ASSERT_EQ(lua.Eval("placed ~= false"), "true");
        lua.Run("placed = false");
        if (std::string(after) == "accelerate") {
            Send("key_action", "brake", "0");
            Send("key_action", "accelerate", "1");
            frames(5);
            EXPECT_GT(std::stod(lua.Eval("throttle")), 0.0);
            continue;
        }
        // Held on for four seconds: the car neither backs away nor is put back again.
        for (int second = 0; second < 4; ++second) {
            frames(20);
            EXPECT_GE(std::stod(lua.Eval("throttle")), 0.0) << "after " << second + 1 << " s";
        }
        EXPECT_EQ(lua.Eval("placed"), "false");
        // Let go and pressed again: it backs away.
        Send("key_action", "brake", "0");
        frames(2);
        Send("key_action", "brake", "1");
        frames(2);
        EXPECT_LT(std::stod(lua.Eval("throttle")), 0.0);
    }
}

} // namespace
