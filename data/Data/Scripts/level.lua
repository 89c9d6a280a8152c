-- The mission rules of a race: the turret comes out of its source when the player draws near
-- (the player's guns learn where it stands), every passed checkpoint may drop a bonus crate on
-- the road ahead, and a destroyed enemy is counted; the turret sinks and comes out no more this race.
-- At each race's start it tells the player's car where the gates stand (a file of Data/Levels).

local SOURCE = "turret1"
local GATES = "level1_gates.txt"
local turret = nil
local destroyed = false
local kills = 0
local checkpointIndex = 0
local started = false

local function SpawnTurret()
    local kind, fromSource, x, y = GetEnemyType(SOURCE, true)
    if not fromSource or kind ~= "turret" then
        return
    end
    local _, _, z = GetPlayerPosition()
    turret = LoadRenderObject("turret.rdf", 20)
    SetPosition(turret, x, y, z)
    ActivateObject(turret, 200)
    SendCommandByName("main", "turret_spawned", "")
    SendCommandByName("jeep", "turret_at", string.format("%.2f,%.2f,%.2f", x, y, z))
end

local function RemoveTurret()
    if turret then
        DeactivateObject(turret)
        Release(turret)
        turret = nil
        SendCommandByName("jeep", "turret_gone", "")
    end
end

local START_NITRO = "bonus_nitro"

-- A crate falls on the road ahead of the car, where the driver sees it coming.
local CRATE_AHEAD = 40

local function OnCheckpoint()
    local count = GetCheckPointsCount()
    if count and count > 0 then
        local x, y = GetPlayerPosition()
        local dx, dy = GetPlayerDirection()
        SetBonus(x + (dx or 0) * CRATE_AHEAD, y + (dy or 0) * CRATE_AHEAD, math.mod(checkpointIndex, count))
    end
    checkpointIndex = checkpointIndex + 1
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a = GetCurrentParams(globalObject)
        if command == "checkpoint_passed" then
            OnCheckpoint()
        elseif command == "enemy_death" then
            kills = kills + 1
            SetKills(kills)
            destroyed = true
            SendCommandByName("turret", "die", "")
            SendCommandByName("jeep", "turret_gone", "")
        elseif command == "race_end" then
            RemoveTurret()
        end
    end
    -- Each race starts afresh; the turret of the last one goes with it.
    local now = IsLevelStarted() and true or false
    if now ~= started then
        started = now
        RemoveTurret()
        if now then
            SendCommandByName("jeep", "gates", GATES)
            destroyed = false
            kills = 0
            checkpointIndex = 0
            -- A nitro crate under the car at the start: the meter starts with a burn in it.
            local x, y, z = GetPlayerPosition()
            if x then
                Explosion(START_NITRO, x, y, z)
            end
        end
    end
    if not turret and not destroyed and IsLevelStarted() and IsEnemySourceNear(true, SOURCE) then
        SpawnTurret()
    end
    Update()
end
