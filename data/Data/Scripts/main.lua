-- The demo's main script: the menus, one race on level one against three computer drivers, the
-- results, and saving and loading a career. It also hears every key action: "pause" (P) pauses
-- and resumes the race; "exit" (Escape) goes back one step: it closes an open panel, opens the
-- pause menu in a race, leaves the race from the pause menu, leaves the results, and in the main
-- menu ends the game.
--
-- With KORVAXA_AUTOPLAY set to a file name (a name under the game root: scripts reach nothing
-- outside it) it hands over to the autoplay ("Autoplay/hook.lua"), which plays alone without the
-- menus and writes what happened into that file.

local LEVEL = "level1"
local MISSION = "level1.txt"
local PLAYER_CAR = "runner"
local OTHER_CAR = "hauler"
local RACERS = 4
local ROUNDS = 2
-- The difficulty levels the main menu offers, easiest first: the text key of the level's name,
-- the setting "cam_speed" that holds it (SetDifficulty), and whether it takes the hard
-- coefficients (SetDifficult: the player's car takes all its damage and finds fewer bonuses; the
-- other levels take Data\coeff.dat's). "cam_speed" is kept in config.cfg from one game to the
-- next; a value no level has (a fresh game root has 0) starts on the first level.
-- The opponents' engines pull at "cam_speed" tenths of the player's, times OPPONENT_DRIVE; the
-- player's cars pull gently and top out at about 140 km/h. Easy, two tenths, is a race a newcomer
-- holding the throttle and steering by sight wins; Normal, three tenths, one a practised driver
-- beats; Hard, five tenths and the hard coefficients, one that takes a practised driver's best.
-- README.md gives the opponents' lap times at each.
local LEVELS = {
    { key = "level_easy", camSpeed = 2, hard = false },
    { key = "level_normal", camSpeed = 3, hard = false },
    { key = "level_hard", camSpeed = 5, hard = true },
}
local OPPONENT_DRIVE = 0.65
-- Seconds added to every checkpoint's clock: enough for a new driver at half the pace a
-- practised one keeps between checkpoints.
local CHECKPOINT_BONUS = 40
-- The race's own time, from GO: the level starts its clock as the start camera's flight begins,
-- and GO starts it again, so that the panel's time and the results' time count from one moment.
local RACE_SECONDS = 600
local MENU_MUSIC = "menu.ogg"
local RACE_MUSIC = "race.ogg"
local PROFILE = "Driver"

-- The layouts each screen is made from (Data\Interface\<name>1024.int); the layout names its
-- own script.
local LAYOUT = {
    menu = "mainmenu",
    options = "options",
    pause = "pause",
    results = "results",
    hud = "gamemenu",
    texts = "game_interface",
    stripes = "stripes",
    hints = "helper",
    achievement = "achievement",
    mission = "mission",
    saves = "saves",
}

-- Interface layers: the race's head-up display under the menus, the panels (options, save slots)
-- over them. A layer's texts are drawn with the next layer's windows, so the layers are two apart.
local LAYER_HUD = 1
local LAYER_MENU = 3
local LAYER_PANEL = 5
local SAVE_SLOTS = 3

local autoplayFile = os.getenv("KORVAXA_AUTOPLAY")
if autoplayFile == "" then
    autoplayFile = nil
end

-- What happened in the race: its state ("menu", "loading", "countdown", "racing", "finishing",
-- "results"), its start and finish times, the checkpoints, round messages and place seen.
local race = {
    state = "menu",
    startTime = -1,
    finishTime = -1,
    gameOver = false,
    checkpoints = 0,
    roundMessages = 0,
    -- Times the player's car was put back on the road by its own script.
    putBacks = 0,
    placeText = "",
    finalPlace = 0,
    -- How a race that took no place ended: the message key the race showed ("timeout!" when a
    -- checkpoint's clock ran out, "proigrish!" for a wrecked car, "lost!" when the rivals filled
    -- the podium).
    outcome = "",
    -- What the results showed: place, minutes, seconds, hundredths, the place's text key; and the
    -- text key of the reason a lost race ended.
    resultsLine = "",
    resultsReason = "",
    turretSeen = false,
}
-- The level chosen (an index of LEVELS).
local settings = { level = 1 }
local screens = {}
local carName = PLAYER_CAR
local paused = false
local pendingCommands = {}
-- The panel open over the main menu or the pause menu ("options", "saves"), and the slot of the
-- career in play once it was saved or loaded.
local panel = nil
local careerSlot = nil

-- One screen of an interface layout, made on first use and kept.
local function Screen(name, layer)
    if not screens[name] then
        local interface = CreateInterface(LAYOUT[name], layer or LAYER_MENU)
        screens[name] = interface
    end
    return screens[name]
end

local function Show(name, layer)
    local interface = Screen(name, layer)
    ActivateInterface(interface)
    UpdateInterfaceBuffers(interface)
    return interface
end

local function Hide(name)
    if screens[name] then
        DeactivateInterface(screens[name])
    end
end

local function Forget(name)
    if screens[name] then
        DeactivateInterface(screens[name])
        Release(screens[name])
        screens[name] = nil
    end
end

-- Commands are read once a frame; the handlers below may be replaced per state.
local handlers = {}

local function ReadCommands()
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b, c, d = GetCurrentParams(globalObject)
        local handler = handlers[command]
        if handler then
            handler(a, b, c, d)
        end
    end
end

local function Frame()
    ReadCommands()
    Update()
end

local function WaitFrames(n)
    for i = 1, n do
        Frame()
    end
end

-- A panel over the main menu hides the menu (its edge would show and its buttons lie under the
-- panel's); over the pause menu the pause stays, dimming the race.
local function OpenPanel(name)
    if panel then
        Hide(panel)
    end
    panel = name
    -- One menu takes the keys' and the pad's focus moves at a time: the one under the panel
    -- steps aside.
    if race.state == "menu" then
        Hide("menu")
    elseif paused then
        Hide("pause")
    end
    Show(name, LAYER_PANEL)
end

local function ClosePanel()
    if not panel then
        return
    end
    Hide(panel)
    panel = nil
    if race.state == "menu" then
        Show("menu")
    elseif paused then
        Show("pause")
    end
end

local function SetPaused(on)
    if on == paused then
        return
    end
    paused = on
    if on then
        SetTemp(0)
        -- The race's lines belong to the race: none stands over the pause menu.
        SendCommandByName("game_interface", "lines_off", "")
        Show("pause")
    else
        ClosePanel()
        Hide("pause")
        SetTemp(1)
    end
end

-- A line of feedback under the main menu's buttons: a text key of Data\strings.txt and a value
-- printed after it.
local function MenuMessage(key, value)
    SendCommandByName("menu_main", "message", key .. "," .. (value or ""))
end

-- The level's index in LEVELS for a "cam_speed" value, or nil.
local function LevelOf(camSpeed)
    for i, level in ipairs(LEVELS) do
        if level.camSpeed == camSpeed then
            return i
        end
    end
    return nil
end

-- The level takes effect at once: "cam_speed" is what the engine writes into config.cfg when the
-- game ends, and the coefficients follow it. The main menu shows the level's name.
local function ChooseLevel(index)
    settings.level = index
    local level = LEVELS[index]
    -- "cam_speed" first: the hard coefficients apply only on a level that is not 0.
    SetDifficulty(level.camSpeed)
    SetDifficult(level.hard)
    SendCommandByName("menu_main", "level", level.key)
end

-- The settings of the next race: four racers, two rounds, the opponents' engines at the
-- level's strength, every checkpoint's time raised by the bonus, nitro gained at the normal
-- rate.
local function ChooseRaceSettings()
    SetCurrentLevelSettings(RACERS, 0, 0, 0, 0, false, OPPONENT_DRIVE, CHECKPOINT_BONUS, 1, "", "")
    SetNumRounds(ROUNDS)
    ChooseLevel(settings.level)
    SetPlayerName(carName)
    -- The player's car races outside the opponents' lap measure; a wreck of it is the defeat.
    SetPlayerType(false)
end

local function StartRace()
    race.state = "loading"
    -- The laps and places of the last race go with it: the rivals' lap records would otherwise
    -- count on from where they ended, and a rival that had finished would finish again after
    -- one lap of the next race.
    ClearGameData()
    paused = false
    race.gameOver = false
    race.checkpoints = 0
    race.roundMessages = 0
    race.putBacks = 0
    race.placeText = ""
    race.outcome = ""
    race.resultsLine = ""
    race.resultsReason = ""
    race.startTime = -1
    race.finishTime = -1
    Hide("menu")
    StopPlayingMusic()
    ChooseRaceSettings()
    InitLevel(LEVEL, false, false)
    LoadMissionInfo(MISSION)
    ClearLevelTimers()
    ClearBonuses()
    Show("hud", LAYER_HUD)
    Show("texts", LAYER_HUD)
    Show("stripes", LAYER_HUD)
    Show("hints", LAYER_HUD)
    Show("mission", LAYER_HUD)
    Show("achievement", LAYER_HUD)
    StartLevel()
    SendCommandByName("gamemenu", "race_clock", tostring(RACE_SECONDS))
    SendCommandByName("game_interface", "race_start", "")
    PlayMusic(RACE_MUSIC)
    race.state = "countdown"
end

-- The countdown of "stripes_new" has ended: the racers drive and the clocks run.
local function Go()
    if race.state ~= "countdown" then
        return
    end
    LockPlayers(false)
    SetLevelTime(RACE_SECONDS)
    SetUpdateTime(true)
    SetLevelStarted(true)
    race.startTime = GetFullTime()
    race.state = "racing"
end

local function RaceOver()
    if race.gameOver then
        return
    end
    race.gameOver = true
    race.finishTime = GetFullTime()
    race.finalPlace = GetPlayerPlace() or 0
    race.state = "finishing"
    -- The race ends for the player's car as well, however it ended (the race's own clock running
    -- out ends it here, not in the race rules): the keys drive it no more, and nothing it does
    -- after the end counts.
    SendCommandByName("jeep", "game_over", "")
    -- The panel's clock stops where it stood.
    SendCommandByName("gamemenu", "race_over", "")
    -- "Wrong way!" is told no more.
    SendCommandByName("game_interface", "game_over", "")
end

-- A race that took no place is lost for one of these reasons, each one the player sees coming:
-- the checkpoint's clock on the panel, the car's health over it, the place on the panel (the
-- rivals fill the podium), the race's own clock. The results show the outcome's line and the
-- reason under it. "level_failed" is the race's own time running out.
local OUTCOME_TEXT = {
    ["timeout!"] = "race_timeout",
    ["proigrish!"] = "race_wrecked",
    ["lost!"] = "race_podium",
    ["level_failed"] = "race_timeout",
}
local OUTCOME_REASON = {
    ["timeout!"] = "why_checkpoint_clock",
    ["proigrish!"] = "why_wrecked",
    ["lost!"] = "why_podium",
    ["level_failed"] = "why_race_clock",
}

local function SplitSeconds(t)
    local hundredths = math.floor(math.max(t, 0) * 100 + 0.5)
    return math.floor(hundredths / 6000), math.floor(math.mod(hundredths, 6000) / 100), math.mod(hundredths, 100)
end

-- The results: the place and how long the race lasted ("menu_results" adds its best lap and the
-- record). A race that took no place says how it ended; one left from the pause menu shows "Race
-- left" for its place, keeps no record and stays frozen behind the results.
local function ShowResults(left)
    SetUpdateTime(false)
    SetLevelStarted(false)
    SendCommandByName("game_interface", "race_over", "")
    SendCommandByName("gamemenu", "race_over", "")
    local place = GetPlayerPlace() or 0
    local minutes, seconds, hundredths = 0, 0, 0
    if race.startTime >= 0 then
        local ended = race.finishTime >= 0 and race.finishTime or GetFullTime()
        minutes, seconds, hundredths = SplitSeconds(ended - race.startTime)
    end
    local placeText = race.placeText
    local reason = ""
    if placeText == "" and race.startTime >= 0 then
        placeText = OUTCOME_TEXT[race.outcome] or "race_lost"
        reason = OUTCOME_REASON[race.outcome] or ""
    end
    if left then
        placeText = "race_left"
        reason = ""
    else
        UpdateBestTimeRecord()
        SaveScore()
    end
    Hide("pause")
    -- The panel is translucent, so the race goes on showing behind it; the finish stripes and
    -- the race's lines, drawn to be read, would show through it: they go.
    Hide("stripes")
    SendCommandByName("game_interface", "lines_off", "")
    local results = Show("results")
    race.resultsLine = string.format("%d,%d,%d,%d,%s", place, minutes or 0, seconds or 0, hundredths or 0, placeText)
    race.resultsReason = reason
    SendCommandByName("menu_results", "show", race.resultsLine .. "," .. reason)
    race.state = "results"
    return results
end

-- Leaving from the pause menu: the race stays paused under its results.
local function LeaveRace()
    ClosePanel()
    race.gameOver = true
    race.finishTime = GetFullTime()
    ShowResults(true)
end

local function EndRace()
    ClosePanel()
    Forget("results")
    for _, name in ipairs({ "hud", "texts", "stripes", "hints", "mission", "achievement", "pause", "options" }) do
        Forget(name)
    end
    if paused then
        paused = false
        SetTemp(1)
    end
    StopLevel()
    DeleteLevel()
    StopSounds()
    race.state = "menu"
    PlayMusic(MENU_MUSIC)
    Show("menu")
end

local function InRace()
    return race.state == "racing" or race.state == "countdown"
end

-- Escape (the "exit" action): one step back.
local function Back()
    if panel == "options" then
        -- As its "Back" button: the bindings are written first.
        SendCommandByName("menu_options", "button", "back")
    elseif panel then
        ClosePanel()
    elseif InRace() and not paused then
        SetPaused(true)
    elseif InRace() then
        pendingCommands.leaveToResults = true
    elseif race.state == "results" then
        pendingCommands.leave = true
    elseif race.state == "menu" then
        KillAllTasks()
    end
end

handlers["key_action"] = function(action, pressed)
    if pressed ~= "1" then
        return
    end
    if action == "exit" then
        Back()
    elseif action == "pause" and InRace() then
        SetPaused(not paused)
    end
end

handlers["start_race"] = function() pendingCommands.race = true end
-- The car chosen in the main menu is the career's: a save keeps it, a load brings it back.
local function ChooseCar(name)
    if name == PLAYER_CAR or name == OTHER_CAR then
        carName = name
        SetPlayerName(carName)
        SendCommandByName("menu_main", "car", carName)
    end
end
handlers["choose_car"] = ChooseCar
-- The main menu's level button: the next level, round to the first after the last.
handlers["next_level"] = function()
    if race.state == "menu" then
        ChooseLevel(math.mod(settings.level, table.getn(LEVELS)) + 1)
    end
end
handlers["go"] = Go
handlers["race_over"] = RaceOver
handlers["resume"] = function() SetPaused(false) end
handlers["open_options"] = function() OpenPanel("options") end
handlers["close_options"] = function()
    if panel == "options" then
        ClosePanel()
    end
end
handlers["leave_race"] = function() pendingCommands.leaveToResults = true end
handlers["results_done"] = function() pendingCommands.leave = true end
-- Saving: the engine writes the career's own slot, or the first free one of three, or the oldest;
-- the slot is told when it is known.
handlers["save_game"] = function()
    local slot = careerSlot
    if not slot then
        local count, names = GetSaves()
        for i = 1, math.min(count or 0, SAVE_SLOTS) do
            if not slot and (names[i] or "") == "" then
                slot = i
            end
        end
    end
    SaveGame()
    careerSlot = slot
    if slot then
        MenuMessage("msg_saved", tostring(slot))
    else
        MenuMessage("msg_saved_oldest", "")
    end
end
handlers["open_saves"] = function() OpenPanel("saves") end
handlers["close_saves"] = function()
    if panel == "saves" then
        ClosePanel()
    end
end
-- Loading the career of a slot (1 to 3) chosen in the save slots panel.
handlers["load_slot"] = function(slot)
    local n = tonumber(slot)
    if not n or n < 1 or n > SAVE_SLOTS then
        return
    end
    local count, names = GetSaves()
    if (names and names[n] or "") == "" then
        SendCommandByName("menu_saves", "message", "msg_slot_empty," .. n)
        return
    end
    LoadGame(string.format("save%d.sav", n - 1))
    ChooseCar(GetPlayerName())
    careerSlot = n
    ClosePanel()
    MenuMessage("msg_loaded", tostring(n))
end
handlers["load_game"] = function(file)
    if file and file ~= "" then
        LoadGame(file)
        ChooseCar(GetPlayerName())
    end
end
handlers["quit"] = function() KillAllTasks() end
handlers["checkpoint_passed"] = function() race.checkpoints = race.checkpoints + 1 end
handlers["round_passed"] = function() race.roundMessages = race.roundMessages + 1 end
handlers["put_back"] = function()
    race.putBacks = race.putBacks + 1
    -- The car is set down facing along the route: "Wrong way!" goes, and watches it afresh.
    SendCommandByName("game_interface", "put_back", "")
end
handlers["place_taken"] = function(text) race.placeText = text or "" end
handlers["turret_spawned"] = function() race.turretSeen = true end
handlers["outcome"] = function(key)
    if race.outcome == "" then
        race.outcome = key or ""
    end
end
handlers["player_dead"] = function()
    handlers["outcome"]("proigrish!")
    RaceOver()
end
-- The race's own clock runs on behind a race that has already ended (won, lost, wrecked or left):
-- its running out then is no outcome and changes nothing.
handlers["level_failed"] = function()
    if race.gameOver then
        return
    end
    handlers["outcome"]("level_failed")
    RaceOver()
end
handlers["defeat"] = function()
    handlers["outcome"]("proigrish!")
    RaceOver()
end

-- ---------------------------------------------------------------- the game

-- The level kept from the last game.
settings.level = LevelOf(GetDifficult()) or 1

if autoplayFile then
    local autoplay = dofile("Data/Scripts/Autoplay/hook.lua")
    autoplay({
        race = race,
        settings = settings,
        profile = PROFILE,
        rounds = ROUNDS,
        opponents = RACERS - 1,
        ChooseCar = ChooseCar,
        CarName = function() return carName end,
        LoadCareer = handlers["load_game"],
        Frame = Frame,
        WaitFrames = WaitFrames,
        StartRace = StartRace,
        ShowResults = ShowResults,
        EndRace = EndRace,
    }, autoplayFile)
end

SetProfileName(PROFILE)
InitPlayer()
SetPlayerName(carName)
PlayMusic(MENU_MUSIC)
Show("menu")
ChooseLevel(settings.level)
while true do
    Frame()
    if pendingCommands.race then
        pendingCommands.race = false
        if race.state == "menu" then
            StartRace()
        end
    end
    if race.state == "finishing" and GetFullTime() - race.finishTime > 3 then
        ShowResults()
    end
    if pendingCommands.leaveToResults then
        pendingCommands.leaveToResults = false
        if InRace() then
            LeaveRace()
        end
    end
    if pendingCommands.leave then
        pendingCommands.leave = false
        if race.state ~= "menu" then
            EndRace()
        end
    end
end
