-- "Wrong way!" over the race: a player whose car has turned round (after a spin, a wall, a push)
-- and drives on against the route is told so in words, large, on a panel of its own under the race
-- messages, until the car faces the route again. The mini map's route line has no direction, so
-- nothing else tells it. A script takes this table with dofile; "game_interface" keeps one watch
-- and calls it once a frame.
--
-- The car runs against the route when the engine says it faces more than a right angle away from
-- the race's direction where it is (IsPlayerMovingBackwards), it moves the way it faces (a car
-- that has spun and backs away along the route is not told) and the dial shows at least AT_SPEED.
-- A moment of that (a spin on the way round) says nothing: it is told after TELL_AFTER seconds of
-- it, and the words go as soon as the car faces the route. Never before GO (the watch starts with
-- the race clock), never once the race is over for the player, and never for a car being put
-- back on the road (set down facing along the route: the watch begins afresh).

local Label = dofile("Data/Scripts/label.lua")

local WrongWay = {}

local TELL_AFTER = 1
-- Kilometres an hour on the dial.
local AT_SPEED = 15
-- The world's clock runs at twice the frame clock: the dial shows the ground speed.
local WORLD_RATE = 2

-- A watch that watches nothing until the race's GO.
function WrongWay.New()
    return { against = 0, shown = false, over = true, x = nil, y = nil }
end

local function Show(watch, ui, on)
    if watch.shown ~= on then
        watch.shown = on
        if on then
            Label.Show(ui, "wrong_way", "wrong_way_panel", "wrong_way", true)
        else
            Label.Hide(ui, "wrong_way", "wrong_way_panel")
        end
    end
end

-- The words go and the watch begins afresh: the car was put back, a menu stands over the race.
function WrongWay.Forget(watch, ui)
    watch.against = 0
    watch.x, watch.y = nil, nil
    if ui then
        Show(watch, ui, false)
    end
end

-- A race begins: the car is watched from GO on.
function WrongWay.Start(watch, ui)
    watch.over = false
    WrongWay.Forget(watch, ui)
end

-- The race is over for the player: nothing more is told.
function WrongWay.Stop(watch, ui)
    watch.over = true
    WrongWay.Forget(watch, ui)
end

-- Whether the car moved the way it faces since the last frame.
local function MovedForwards(watch)
    local x, y = GetPlayerPosition()
    local dx, dy = GetPlayerDirection()
    local forwards = false
    if x and dx and watch.x then
        forwards = (x - watch.x) * dx + (y - watch.y) * dy > 0
    end
    watch.x, watch.y = x, y
    return forwards
end

-- One frame of dt seconds (0 while the game is paused).
function WrongWay.Update(watch, ui, dt)
    if watch.over or not IsLevelStarted() or dt <= 0 then
        return
    end
    local forwards = MovedForwards(watch)
    if not IsPlayerMovingBackwards() then
        watch.against = 0
        Show(watch, ui, false)
        return
    end
    local dial = math.abs(GetPlayerSpeed() or 0) * WORLD_RATE * 3.6
    if forwards and dial >= AT_SPEED then
        watch.against = watch.against + dt
    end
    if watch.against > TELL_AFTER then
        Show(watch, ui, true)
    end
end

return WrongWay
