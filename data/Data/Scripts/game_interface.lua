-- The race's texts and gauges: messages ("checkpoint!", the rounds, the places, the takedowns),
-- the bonus time of a checkpoint, the speedometer, the checkpoint markers of the mini map and the
-- health bars over the cars. It also tells "main", the mission rules and the car what happened.
-- The messages and the bonus line stand on panels of their own, shown only with their text, and
-- so does "Wrong way!" while the car runs against the route (wrong_way.lua).

local Label = dofile("Data/Scripts/label.lua")
local WrongWay = dofile("Data/Scripts/wrong_way.lua")

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local messageTime = 0
local bonusTime = 0
local MESSAGE_SECONDS = 2.5
local MAP_MARKERS = 4
local WORLD_RATE = 2
-- The mini map is drawn only while the race runs: its markers go with it. The results end it
-- here; the engine ends it at once with the finish stripes (IsDeathMsg).
local raceOver = false
local wrongWay = WrongWay.New()
-- A takedown's slowed view, which the engine draws without the mini map and under the takedown
-- stripes: from its "takedown1"/"takedown2" line until "stripes_new" says the stripes closed.
local takedownView = false

local function ShowMessage(key)
    if ui then
        Label.Show(ui, "message", "message_panel", key, true)
        messageTime = MESSAGE_SECONDS
    end
end

local function OnCommand(command, a, b, c)
    if command == "add_object" then
        ui = StringToPointer(a)
        shown = true
    elseif command == "delete_object" then
        shown = false
    elseif command == "race_over" then
        raceOver = true
        WrongWay.Stop(wrongWay, ui)
    elseif command == "race_start" then
        raceOver = false
        takedownView = false
        WrongWay.Start(wrongWay, ui)
    elseif command == "game_over" then
        -- The race is over for the player's car (main tells it as the car's script is told).
        WrongWay.Stop(wrongWay, ui)
    elseif command == "put_back" then
        WrongWay.Forget(wrongWay, ui)
    elseif command == "takedown_over" then
        takedownView = false
    elseif command == "lines_off" then
        -- A menu over the race (the pause menu, the results): its lines go, not to stand over it.
        if ui then
            Label.Hide(ui, "message", "message_panel")
            Label.Hide(ui, "bonus", "bonus_panel")
        end
        WrongWay.Forget(wrongWay, ui)
        messageTime = 0
        bonusTime = 0
    elseif command == "show_message" then
        ShowMessage(a)
        if a == "takedown1" or a == "takedown2" then
            takedownView = true
        end
        if a == "lost!" or a == "proigrish!" then
            SendCommandByName("main", "outcome", a)
        end
        if a == "krug_proiden!" or a == "posledniy_krug!" then
            SendCommandByName("main", "round_passed", a)
        end
    elseif command == "checkpoint" then
        ShowMessage(a)
        if a == "timeout!" then
            SendCommandByName("main", "outcome", a)
        end
        if a == "checkpoint!" then
            ShowCheckPoint()
            SendCommandByName("main", "checkpoint_passed", b or "")
            SendCommandByCategory("level", "checkpoint_passed", b or "")
            -- The car's put-back never sets it down past a gate the race has not counted.
            SendCommandByName("jeep", "checkpoint_passed", b or "")
        end
    elseif command == "bonus_points" then
        -- "time", the text of "bonus_time", the seconds left on the checkpoint clock
        if ui then
            Label.Show(ui, "bonus", "bonus_panel", string.format("%s %d", b or "", math.floor(tonumber(c) or 0)))
            bonusTime = MESSAGE_SECONDS
        end
    elseif command == "place" then
        ShowMessage(a)
        SendCommandByName("main", "place_taken", a or "")
    end
end

-- The mini map's markers. The engine projects the checkpoints near the player and the opponents
-- onto the map it draws (GetMapCheckPoint, GetAIPosition: screen pixels); a marker whose point
-- lies outside the map's round window is hidden. The markers show when the map does: not before
-- the race camera takes over from the start flight, not in a takedown's view, not once the race
-- is over.
local MAP_OPPONENTS = 4

local function PlaceMarker(name, x, y, cx, cy, radius, footX, footY, k)
    local dx, dy = x - cx, y - cy
    if dx * dx + dy * dy > radius * radius then
        SetWindowVisible(ui, name, false)
        return
    end
    SetWindowPosition2(ui, name, x - footX * k, y - footY * k)
    SetWindowVisible(ui, name, true)
end

local function PlaceMapMarkers()
    local live = IsLevelStartedAfterStripes() and not IsDeathMsg() and not raceOver and not takedownView and true
        or false
    SetWindowVisible(ui, "map_self", live)
    -- The layout stands the player's arrow (16 units square) in the map's middle: where it landed
    -- on this screen and how big it came out give the map's centre and the layout's scale.
    local ax, ay = GetWindowPosition(ui, "map_self")
    local side = GetWindowSize(ui, "map_self")
    live = live and side and side > 0
    local k = live and side / 16 or 1
    local cx = live and ax + side / 2 or 0
    local cy = live and ay + side / 2 or 0
    local radius = 92 * k
    local shown = 0
    if live then
        local count = GetMapCheckPointsCount() or 0
        for i = 0, count - 1 do
            if shown >= MAP_MARKERS then
                break
            end
            local x, y = GetMapCheckPoint(i)
            if x and y then
                shown = shown + 1
                -- The flag's pole stands on the checkpoint: its foot is 3 across and 14 down the cell.
                PlaceMarker("map_cp" .. shown, x, y, cx, cy, radius, 3, 14, k)
            end
        end
    end
    for n = shown + 1, MAP_MARKERS do
        SetWindowVisible(ui, "map_cp" .. n, false)
    end
    for n = 1, MAP_OPPONENTS do
        local x, y = 0, 0
        if live then
            x, y = GetAIPosition(tostring(n - 1))
        end
        if live and x and y and (x ~= 0 or y ~= 0) then
            PlaceMarker("map_ai" .. n, x, y, cx, cy, radius, 8, 8, k)
        else
            SetWindowVisible(ui, "map_ai" .. n, false)
        end
    end
end

-- The player's health over the car: 100 less the damage taken.
local function ShowHealth()
    local damage = GetPlayerDamage()
    if damage then
        SetText(ui, "health", string.format("%03d", math.max(0, 100 - math.floor(damage))))
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b, c = GetCurrentParams(globalObject)
        OnCommand(command, a, b, c)
    end
    if ui then
        local dt = GetDeltaTime()
        if messageTime > 0 then
            messageTime = messageTime - dt
            if messageTime <= 0 then
                Label.Hide(ui, "message", "message_panel")
            end
        end
        if bonusTime > 0 then
            bonusTime = bonusTime - dt
            if bonusTime <= 0 then
                Label.Hide(ui, "bonus", "bonus_panel")
            end
        end
        -- The car's speed is in units (metres) a second of the world's clock, which runs at twice
        -- the frame clock; the speedometer reads kilometres an hour over the ground as seen.
        SetText(ui, "speed", string.format("%03d", math.floor(math.abs(GetPlayerSpeed() or 0) * WORLD_RATE * 3.6)))
        local place = GetPlayerPlace()
        if place then
            SetText(ui, "place", string.format("%d/%d", place, GetMaxPlayers() or 0))
        end
        -- The lap counter goes one past the last lap as the car crosses the finish line.
        local round, rounds = GetCurrentRound() or 0, GetRoundsNumber() or 0
        if rounds > 0 and round > rounds then
            round = rounds
        end
        SetText(ui, "round", string.format("%d/%d", round, rounds))
        PlaceMapMarkers()
        ShowHealth()
        WrongWay.Update(wrongWay, ui, dt)
        UpdateInterfaceBuffers(ui)
        if shown then
            UpdateInterface(ui)
        end
    end
    Update()
end
