-- The turret beside the track. It rises ("fire_in") while the player's car is within range and
-- turns to face it; risen, its enemy record fires at the car ("fire", over and over) until the car
-- drives out of range, when it folds away ("fire_out") until the car comes back. When the mission
-- rules hear that it was destroyed ("die") it sinks ("death1") and stays down.

local me = nil
local up = false
local dead = false
-- It rises within RANGE and folds beyond RANGE + SLACK, so that a car at the edge does not make
-- it bob up and down.
local RANGE = 45
local SLACK = 10

local function Play(name)
    SetAnimation(me, name, 1, 1, -1)
end

-- Faces the car: its barrels point along its own -y.
local function TurnTo(x, y, px, py)
    SetRotation(me, 0, 0, math.atan2(px - x, y - py))
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a = GetCurrentParams(globalObject)
        if command == "add_object" then
            me = StringToPointer(a)
            up = false
            dead = false
        elseif command == "die" then
            if me and not dead then
                dead = true
                up = false
                Play("death1")
            end
        elseif command == "delete_object" then
            me = nil
        end
    end
    if me and not dead then
        local x, y = GetPosition(me)
        local px, py = GetPlayerPosition()
        if x and px then
            local distance = math.sqrt((px - x) * (px - x) + (py - y) * (py - y))
            if not up and distance < RANGE then
                up = true
                Play("fire_in")
            elseif up and distance > RANGE + SLACK then
                up = false
                Play("fire_out")
            end
            if up then
                TurnTo(x, y, px, py)
            end
        end
    end
    Update()
end
