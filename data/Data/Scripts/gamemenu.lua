-- The race's weapon panel: weapon, ammunition, mine, super-weapon and equipment icons, the
-- engine-overheat gauge, kills and money, and the time. The race world says when they change.
--
-- The time keeps one meaning: the race's own clock until the first checkpoint is passed, from then
-- on the checkpoint clock, the one a player has to beat, down to 00:00 when it runs out (the race
-- is lost then; the race's own clock, which goes on counting down, never comes back). When the
-- race ends ("race_over", from "main") the panel stops where it stood, under the results too.
-- The race's own clock runs from GO, as the results' time does: until GO it stands full ("main"
-- tells its seconds with "race_clock" as the race loads).

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local overheat = false
local checkpointClock = false
local stopped = false
-- The race's own time in full, shown until GO.
local raceSeconds = nil

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
        elseif command == "delete_object" then
            shown = false
        elseif not ui then
            -- nothing to draw on yet
        elseif command == "init_game_interface" then
            -- A race begins.
            checkpointClock = false
            stopped = false
            InitGameInterface(ui)
            UpdateGameInterface(ui)
        elseif command == "race_over" then
            stopped = true
        elseif command == "race_clock" then
            raceSeconds = tonumber(a)
        elseif command == "update_game_interface" then
            UpdateGameInterface(ui)
        elseif command == "engine_temp" then
            overheat = a == "1"
            SetWindowVisible(ui, "overheat_warning", overheat)
            UpdateInterfaceBuffers(ui)
        elseif command == "set_money" or command == "change_money" then
            SetText(ui, "money", a or "0")
        end
    end
    if ui then
        if not stopped then
            UpdateTime(ui)
            if raceSeconds and not IsLevelStarted() then
                local seconds = math.floor(raceSeconds)
                SetText(ui, "time", string.format("%02d:%02d", math.floor(seconds / 60), math.mod(seconds, 60)))
                UpdateInterfaceBuffers(ui)
            end
            local m, sec, h = GetCheckpointTime()
            checkpointClock = checkpointClock or (m or 0) + (sec or 0) + (h or 0) > 0
            if checkpointClock then
                SetText(ui, "time", string.format("%02d:%02d", m or 0, sec or 0))
                UpdateInterfaceBuffers(ui)
            end
        end
        if shown then
            UpdateInterface(ui)
        end
    end
    Update()
end
