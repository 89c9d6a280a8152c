-- The autoplay's race hook: it plays the demo alone, without the menus. It drives one race by
-- sending the same key actions the keyboard would, opens the pause menu and the options once
-- (going round the cameras and giving a key again), then saves and loads a career and ends the
-- game, writing what happened into its result file.
--
-- "main" runs this file only when KORVAXA_AUTOPLAY names a result file, and calls the function it
-- returns with main's own race steps and race record. It runs in main's script, so the keys it
-- sends reach the cars in the same frame as a player's would. The drivers are files of their own
-- beside it, made for the run by the functions those files give.
--
-- KORVAXA_AUTOPLAY_DRIVER chooses the driver: unset, the autoplay's own (Autoplay/own.lua);
-- "person", one with a person's limits (Autoplay/person.lua), which races without the pause and
-- options round and writes what its race was like (Autoplay/record.lua); "newcomer", a new player
-- who knows only what the screen shows (Autoplay/newcomer.lua), likewise; "wall", the car laid
-- against a wall and driven away from it (Autoplay/wall.lua); "tapper", the car laid against a
-- wall and a pedal tapped to get it away (Autoplay/wall.lua too); "idle", nobody drives and the race is
-- lost; "losses", three races of one session, each lost another way, and what the results said of
-- each: the rivals fill the podium of a one-round race while the car stands; the person-like
-- driver passes CLOCK_CHECKPOINTS checkpoints and stops until the clock runs out, which is after
-- the rivals' first lap; the car is wrecked (the car's script must then know "test_wreck", as a
-- test's copy of it does).
local DRIVER = os.getenv("KORVAXA_AUTOPLAY_DRIVER")
local NEWCOMER = DRIVER == "newcomer"
local PERSON = DRIVER == "person" or NEWCOMER
local TAPPER = DRIVER == "tapper"
local WALL = DRIVER == "wall" or TAPPER
local IDLE = DRIVER == "idle"
local LOSSES = DRIVER == "losses"
-- The autoplay's own driver also goes round the pause menu and the options.
local OWN = not (PERSON or WALL or IDLE or LOSSES)
-- KORVAXA_AUTOPLAY_CAR chooses the car raced ("runner", the light one, unset; "hauler", the heavy
-- one), as the main menu's choice would.
local CAR = os.getenv("KORVAXA_AUTOPLAY_CAR")

-- Seconds of the run's clock after which it stops waiting for anything.
local AUTOPLAY_LIMIT = 240
-- Seconds the throttle stays held under the results.
local HOLD_UNDER_RESULTS = 8
-- The checkpoints the car passes before it stops in the race lost on the checkpoint clock: enough
-- that the clock runs out after the rivals' first lap, which would end the race first were the
-- laps they drove in the session's race before counted on.
local CLOCK_CHECKPOINTS = 5

-- main's race steps (StartRace, Frame, WaitFrames, ShowResults, EndRace), its settings and
-- profile, and its race record (state, start and finish times, checkpoints, round messages,
-- place); the drivers' common pieces, the drivers, and what the run found.
local run = { game = nil, race = nil, resultFile = nil }
local C, own, record, driver, wall = nil, nil, nil, nil, nil
local carRaced, carLoaded = nil, nil
-- What the race credited the player with at its end and after it (see HoldPastTheEnd).
local afterEnd = nil
local losses = {}

local function WriteLossesRecord(file)
    for _, loss in ipairs(losses) do
        file:write(string.format("loss_%s=%s;%s;%.2f\n", loss.case, loss.results, loss.reason, loss.lasted))
        file:write(string.format("after_end_%s=%s\n", loss.case, loss.held))
    end
end

local function WriteResult()
    local race = run.race
    local file = io.open(run.resultFile, "w")
    if not file then
        return
    end
    file:write(string.format("race_start=%.3f\n", race.startTime))
    file:write(string.format("race_finish=%.3f\n", race.finishTime))
    file:write(string.format("checkpoints=%d\n", race.checkpoints))
    -- The rounds driven: one a round message, and the last one when the car took a place at the finish.
    local rounds = race.roundMessages + ((race.placeText ~= "") and 1 or 0)
    file:write(string.format("rounds=%d\n", rounds))
    file:write(string.format("place=%d\n", race.finalPlace))
    file:write(string.format("place_message=%s\n", race.placeText))
    file:write(string.format("game_over=%d\n", race.gameOver and 1 or 0))
    file:write(string.format("car_raced=%s\n", carRaced or ""))
    file:write(string.format("car_after_load=%s\n", carLoaded or ""))
    file:write(string.format("results=%s\n", race.resultsLine or ""))
    file:write(string.format("results_reason=%s\n", race.resultsReason or ""))
    if afterEnd then
        file:write(string.format("after_end=%s\n", afterEnd))
    end
    if PERSON then
        record.Write(file)
    elseif WALL then
        wall.Write(file)
    elseif LOSSES then
        WriteLossesRecord(file)
    end
    file:close()
end

-- The run's end: its result written and every task stopped, the script idles until the game is
-- closed.
local function FinishRun()
    WriteResult()
    KillAllTasks()
    while true do
        Update()
    end
end

-- The drivers the run needs, made for it.
local function MakeDrivers()
    local function Make(name)
        return dofile("Data/Scripts/Autoplay/" .. name .. ".lua")
    end
    C = Make("common")(run)
    own = Make("own")(run, C)
    if PERSON or LOSSES then
        record = Make("record")(run, C, NEWCOMER and "newcomer" or "person")
    end
    if NEWCOMER then
        driver = Make("newcomer")(run, C, record)
    elseif PERSON or LOSSES then
        driver = Make("person")(run, C, record)
    elseif WALL then
        wall = Make("wall")(C, TAPPER, run.race)
    end
end

-- A race started and its route read.
local function StartRace()
    run.game.StartRace()
    C.ReadRoute()
    own.Start()
end

local function WaitForGo(OutOfTime)
    while run.race.state == "countdown" and not OutOfTime() do
        run.game.Frame()
    end
end

-- Out of the race, whatever state it was left in, back to the menu.
local function BackToTheMenu()
    if run.race.state ~= "menu" and run.race.state ~= "loading" then
        run.game.EndRace()
    end
    run.game.WaitFrames(10)
end

-- ---------------------------------------------------------------- past the race's end

-- What the race credits the player with: the lap on the display, the place, the best lap of the
-- race and the level's record, as "lap,place,best,record".
local function Standing()
    local bm, bs, bh = GetTimeBest()
    local rm, rs, rh = GetBestTimeAttack()
    return string.format("%d,%d,%02d:%02d.%02d,%02d:%02d.%02d", GetCurrentRound() or 0, GetPlayerPlace() or 0,
        bm or 0, bs or 0, bh or 0, rm or 0, rs or 0, rh or 0)
end

-- From the race's end to the results, and under them for a while, the throttle is held: nothing
-- of it may count. Answers what the race credited at its end, when the results showed and after
-- the hold, separated by ";".
local function HoldPastTheEnd(OutOfTime)
    local atEnd = Standing()
    C.Key("accelerate", true)
    local waitUntil = GetFullTime() + 3
    while GetFullTime() < waitUntil and run.race.state == "finishing" and not OutOfTime() do
        run.game.Frame()
    end
    if run.race.state == "finishing" then
        run.game.ShowResults()
    end
    local atResults = Standing()
    waitUntil = GetFullTime() + HOLD_UNDER_RESULTS
    while GetFullTime() < waitUntil and not OutOfTime() do
        run.game.Frame()
    end
    C.Key("accelerate", false)
    return atEnd .. ";" .. atResults .. ";" .. Standing()
end

-- ---------------------------------------------------------------- the lost races

-- The race driven the case's way until it ends.
local function DriveToLoss(case, OutOfTime)
    local race = run.race
    local last = GetFullTime()
    local wrecked = false
    while race.state == "racing" and not OutOfTime() do
        local now = GetFullTime()
        if case == "clock" and race.checkpoints < CLOCK_CHECKPOINTS then
            driver.Drive(now, now - last)
        elseif case == "clock" then
            C.LetGoOfAll()
        elseif case == "wreck" and not wrecked and now - race.startTime > 2 then
            wrecked = true
            SendCommandByName("jeep", "test_wreck", "")
        end
        last = now
        run.game.Frame()
    end
    C.LetGoOfAll()
end

-- One race of the session lost the case's way, to its results and back to the menu.
local function LoseRace(case)
    local race = run.race
    local began = GetFullTime()
    local function OutOfTime()
        return GetFullTime() - began > AUTOPLAY_LIMIT
    end
    StartRace()
    if case == "podium" then
        -- One round: the rivals are done after a lap.
        SetNumRounds(1)
    end
    WaitForGo(OutOfTime)
    DriveToLoss(case, OutOfTime)
    local held = race.state == "finishing" and HoldPastTheEnd(OutOfTime) or ""
    if race.state == "finishing" then
        run.game.ShowResults()
    end
    run.game.WaitFrames(5)
    table.insert(losses, {
        case = case,
        results = race.resultsLine or "",
        reason = race.resultsReason or "",
        lasted = race.finishTime - race.startTime,
        held = held,
    })
    BackToTheMenu()
end

-- ---------------------------------------------------------------- the race

-- Once, twelve seconds into the race: the pause menu, three camera switches (round every view and
-- back to the first), the options, the camera key given again (the bindings go to the file and
-- back unchanged), and on.
local function PauseAndOptionsRound()
    own.LetGo()
    C.Tap("pause")
    for i = 1, 3 do
        C.Tap("camera")
        run.game.WaitFrames(5)
    end
    run.game.WaitFrames(5)
    SendCommandByName("menu_pause", "autoplay_options", "")
    run.game.WaitFrames(10)
    local count, keys, labels = GetActionNames()
    for i = 1, count or 0 do
        if labels[i] == "action_camera" then
            SendCommandByName("menu_options", "autoplay_assign", "camera," .. keys[i])
        end
    end
    run.game.WaitFrames(30)
    C.Tap("pause")
end

-- One frame of the chosen driver; true once the driver is done (the wall test).
local function DriveFrame(now, dt)
    if PERSON then
        driver.Drive(now, dt)
    elseif WALL then
        return wall.Drive(now, dt)
    elseif OWN then
        own.Drive(dt)
    end
    return false
end

-- The race from GO to its end (or the driver's).
local function DriveRace(OutOfTime)
    local race = run.race
    local pausedOnce = false
    local last = GetFullTime()
    while race.state == "racing" and not OutOfTime() do
        local now = GetFullTime()
        local raceTime = now - race.startTime
        if DriveFrame(now, now - last) then
            break
        end
        last = now
        if OWN then
            own.Aim(now)
            if not pausedOnce and raceTime > 12 then
                pausedOnce = true
                PauseAndOptionsRound()
            end
        end
        run.game.Frame()
    end
end

-- Every key let go.
local function LetGo()
    own.LetGo()
    if PERSON or WALL then
        C.LetGoOfAll()
    end
    C.Key("fire", false)
end

-- The finish: the throttle held past the end, the results, back to the menu.
local function FinishRace(OutOfTime)
    local race = run.race
    if race.state == "finishing" then
        afterEnd = HoldPastTheEnd(OutOfTime)
    end
    local waitUntil = GetFullTime() + 3
    while GetFullTime() < waitUntil and not OutOfTime() and race.state ~= "results" do
        run.game.Frame()
    end
    if race.state == "finishing" then
        run.game.ShowResults()
        run.game.WaitFrames(30)
    end
    BackToTheMenu()
end

-- The career saved with the car raced comes back with that car, whichever is chosen since.
local function SaveAndLoadCareer()
    SaveGame()
    local raced = run.game.CarName()
    run.game.ChooseCar(raced == "runner" and "hauler" or "runner")
    run.game.LoadCareer("save0.sav")
    run.game.WaitFrames(5)
    carRaced, carLoaded = raced, run.game.CarName()
end

local function Autoplay()
    local began = GetFullTime()
    local function OutOfTime()
        return GetFullTime() - began > AUTOPLAY_LIMIT
    end
    SetProfileName(run.game.profile)
    InitPlayer()
    if LOSSES then
        for _, case in ipairs({ "podium", "clock", "wreck" }) do
            LoseRace(case)
        end
        FinishRun()
    end
    if CAR and CAR ~= "" then
        run.game.ChooseCar(CAR)
    end
    StartRace()
    WaitForGo(OutOfTime)
    if WALL then
        -- The car stays where the wall holds it: nothing puts it back on the road (the tapping
        -- driver's car may be put back once it is laid against the wall).
        SendCommandByName("jeep", "rescue", "0")
    end
    DriveRace(OutOfTime)
    LetGo()
    FinishRace(OutOfTime)
    SaveAndLoadCareer()
    FinishRun()
end

return function(mainGame, file)
    run.game = mainGame
    run.race = mainGame.race
    run.resultFile = file
    MakeDrivers()
    Autoplay()
end
