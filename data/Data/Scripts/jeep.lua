-- The player's car: it turns the key actions (and a pad's sticks and triggers, "axis_action")
-- into the racer's throttle, steering, brake, weapons and nitro. The car's render description
-- names this script, so the racer that takes the car over starts it and tells it which racer it
-- is ("add_object").
--
-- The guns turn on their mounts: every frame they aim at the turret when the mission rules say
-- one stands within range ahead ("turret_at", "turret_gone"), else straight ahead along the car.

local Route = dofile("Data/Scripts/route.lua")

local racer = nil
local keys = { accelerate = 0, brake = 0, left = 0, right = 0 }
-- Each of them as the keys hold it (0 or 1) and as a stick or trigger moves it (0 to 1): a stick
-- off its rest drives with its share, else the key does.
local held = { accelerate = 0, brake = 0, left = 0, right = 0 }
local analog = { accelerate = 0, brake = 0, left = 0, right = 0 }

local function Control(action)
    keys[action] = analog[action] > 0 and analog[action] or held[action]
end
-- A player caught against a wall often holds the brake to back away from it when the car is put
-- back, and goes on holding it for the half second it takes to see the car set down on the road:
-- the car's backward pull would have it going the wrong way at speed by then. A brake held through
-- a put-back therefore drives the car back only once it is let go and pressed again.
local brakeHeldThrough = false

-- The brake as it drives the car: nothing while held on from before a put-back.
local function Brake()
    if brakeHeldThrough and keys.brake == 0 then
        brakeHeldThrough = false
    end
    return brakeHeldThrough and 0 or keys.brake
end

local nitroHeld = false
-- The fire key as held, and whether the guns fire: only from GO on (the race's start sets the
-- level started), so a key held through the countdown fires at GO and not before.
local fireHeld = false
local firing = false
local raceOver = false
local armed = false
local turret = nil

-- How far ahead the guns look, and how far off the car's heading a target may stand (the cosine
-- of the angle: about sixty degrees either side). The guns sit on the roof and look at the height
-- of the car's middle: far enough ahead, the shots pass through the cars in front before they
-- come down to the road.
local AIM_DISTANCE = 60
local AIM_RANGE = 60
local AIM_CONE = 0.5
-- The turret's guns stand this high above its foot.
local TURRET_HEIGHT = 1.5

-- Tuning sent by the car's description: the steering angle and the speed factors.
local steerScale = 1
local accelFront, accelBack = 1, 1

-- A key turns the wheels in over a moment rather than at once, so that a tap is a correction
-- rather than a swerve.
local STEER_RATE = 4
local steering = 0
-- A held key turns the wheels less the faster the car goes, so that a full key turns the car at
-- about the same rate at every speed, one a person can follow and catch: full lock up to
-- STEER_FULL_SPEED (units a second over the ground), above it the share STEER_FULL_SPEED over the
-- speed.
local STEER_FULL_SPEED = 7
-- The world's clock runs at twice the frame clock, so the car covers twice the ground its
-- reported speed says: the steering goes by the ground speed a person sees.
local WORLD_RATE = 2

local function GroundSpeed()
    return math.abs(GetPlayerSpeed() or 0) * WORLD_RATE
end

local function SteeringReach()
    local speed = GroundSpeed()
    if speed <= STEER_FULL_SPEED then
        return 1
    end
    return STEER_FULL_SPEED / speed
end

local function ApplyControls(dt)
    if not racer or raceOver then
        return
    end
    -- The world is drawn seen from above with its y axis to the screen's right of its x axis (the
    -- renderer's left-handed view of a z-up world), so the car turns to the right as the player
    -- sees it when its wheels turn toward its left-hand side in world terms: a negative steer.
    local wanted = (keys.left - keys.right) * SteeringReach()
    local step = STEER_RATE * dt
    if steering < wanted then
        steering = math.min(wanted, steering + step)
    else
        steering = math.max(wanted, steering - step)
    end
    local brake = Brake()
    local throttle = keys.accelerate * accelFront - brake * accelBack
    SetCarParams(racer, throttle, steering * steerScale)
    -- Both pedals at once hold the car.
    SetBrake(racer, brake == 1 and keys.accelerate == 1)
end

-- Put back on the road: a car that has left the road (over a wall, after a ram), or that has got
-- nowhere for RESCUE_SECONDS with a pedal held (caught on a wall, a car or a wreck), or that has
-- crept along a wall all that time with the throttle held and never got above CREEP_SPEED, is set
-- down on the route's centre at or behind the place it was caught, facing along the route, clear of
-- the opponents. A car backing away with the brake held is driven so on purpose and is left alone;
-- so is one held with both pedals. Rocking between the throttle and the brake against a wall
-- without getting away is being caught. A slow car that gets on is not caught unless a wall holds
-- it back: a slow climb, or a push of an opponent, goes on. The road runs up to ROAD_HALF_WIDTH
-- either side of the route.
--
-- A player caught on a wall does not always hold a pedal down: many tap the throttle and steer
-- away, over and over. A car that has got no farther than STALL_DISTANCE from where it stood for
-- STALL_SECONDS, never faster than STILL_SPEED, while a pedal was pressed for STALL_PEDAL of that
-- time, in whatever rhythm, is caught too. A car standing with no pedal pressed for STALL_SECONDS
-- is waiting, and stays.
--
-- The put-back is the car's own, not the race's respawn: the race's respawn counts against the
-- player (a respawn spent, the "win without respawn" achievement lost), and the player never asked
-- for this one. It never takes the car forward along the route, and never farther back than the
-- piece at or behind where it was caught, with one exception: a gate counts only when the car comes
-- within ten units of its middle, so a car that ran on wide of the road (over a wall, along the
-- verge) may have passed one uncounted, and is then set down just before that gate, to drive
-- through it. The mission's rules script names a file that says where the gates stand ("gates");
-- a gate counts as passed uncounted when the car crosses its line near it, out of its reach, going
-- the race's way, with no gate credited since. A gate whose place the mission does not give never
-- sends the car back.
local RESCUE_SECONDS = 2
local ROAD_HALF_WIDTH = 10
local OFF_ROAD_MARGIN = 1.5
local STUCK_DISTANCE = 4
-- Kilometres an hour over the ground: a held throttle passes CREEP_SPEED within two seconds from a
-- standstill, and STILL_SPEED within one; a car caught on a wall or rocking against it stays below.
local CREEP_SPEED = 25
local STILL_SPEED = 12
-- A car stalled by a wall, whatever the rhythm of its pedals (see above): a tap of the throttle in
-- every two or three seconds presses it for about a third of the time.
local STALL_SECONDS = 5
local STALL_DISTANCE = 5
local STALL_PEDAL = 1
-- Nearer the road's edge than this (units from the wall): along the wall.
local WALL_MARGIN = 3
-- An opponent within PUSH_REACH ahead of the car's nose is being pushed.
local PUSH_REACH = 7
-- Opponents this near the spot push it back a few units along the route.
local PUT_BACK_CLEAR = 8
-- Within GATE_REACH of a gate's middle (height included) the car passes it as the race counts it:
-- a little inside the ten units the race allows, for the car's travel in a frame.
local GATE_REACH = 9.5
-- A crossing of a gate's line counts only within CROSS_REACH of the gate's middle and of its piece
-- along the route: elsewhere the line runs through other stretches of the ring.
local CROSS_REACH = 40
-- The car is set down this high over the route, and what it still carries is taken out of it over
-- the next SETTLE_SECONDS while it moves faster than SETTLE_SPEED (units a second over the ground).
local PUT_BACK_LIFT = 1.2
local SETTLE_SECONDS = 0.5
local SETTLE_SPEED = 2
local route = nil
local function FreshRescue()
    return { off = 0, held = 0, x = nil, y = nil, fastest = 0, throttle = true, walled = true }
end
local rescue = FreshRescue()
-- The stall (see above): where it began, how long it has lasted, how long a pedal was pressed in
-- it and how long ago last, and the car's top speed in it.
local function FreshStall()
    return { x = nil, y = nil, time = 0, pedal = 0, idle = 0, fastest = 0 }
end
local stall = FreshStall()
local rescueOn = true
local settle = 0
-- A car stays near a gate, for the gate's sake, from when it comes within GATE_REACH of it or the
-- race credits it there, until it is GATE_CLEAR from it: the race credits a gate on the frame the
-- car first comes within ten units of it, a frame or two before its script hears of it.
local GATE_CLEAR = 30
-- The file the mission names for where its gates stand (within Data/Levels), or nil.
local gateFile = nil
-- The gates as that file places them, each { x, y, piece (at or behind it), dx, dy (the race's
-- direction there), pieces (the pieces within CROSS_REACH of it along the route), side (how far
-- the car was beyond its line last frame, nil when not near it), near }; nil until read.
local gates = nil
-- The first gate the car crossed out of its reach since the race last credited one, and whether
-- the race credited a gate since the last frame.
local watch = { missed = nil, credited = false }
-- Where the engine reported each opponent this frame (GetEnemySplinePosition, Route.Reported).
local opponents = {}

-- The distance from (x, y) to the route's centre line.
local function DistanceFromRoute(x, y)
    local best = nil
    for i = 1, table.getn(route) do
        local d = Route.StretchDistance(route, x, y, i)
        if not best or d < best then
            best = d
        end
    end
    return best or 0
end

-- The engine tells where an opponent is only as the point of the route's line that first comes
-- near it, some way ahead of it (Route.Reported), and measures each one afresh on its own frame
-- only: asked every frame, every answer is a few frames old at most. A place is compared with the
-- opponents by the point the engine would report for a racer standing there.
local function ReadOpponents()
    opponents = {}
    for n = 0, (GetEnemiesCount() or 0) - 1 do
        local ox, oy = GetEnemySplinePosition(n)
        if ox then
            table.insert(opponents, { ox, oy })
        end
    end
end

-- Whether an opponent stands within PUT_BACK_CLEAR of (x, y).
local function Taken(x, y)
    local rx, ry = Route.Reported(route, x, y)
    for _, o in ipairs(opponents) do
        if (o[1] - rx) * (o[1] - rx) + (o[2] - ry) * (o[2] - ry) < PUT_BACK_CLEAR * PUT_BACK_CLEAR then
            return true
        end
    end
    return false
end

-- Whether an opponent stands just ahead of the car's nose: the car pushes it.
local function Pushing(x, y)
    local dx, dy = GetPlayerDirection()
    if not dx then
        return false
    end
    local rx, ry = Route.Reported(route, x, y)
    for _, o in ipairs(opponents) do
        local tx, ty = o[1] - rx, o[2] - ry
        local d = math.sqrt(tx * tx + ty * ty)
        if d < PUSH_REACH and (d == 0 or (tx * dx + ty * dy) / d > 0.5) then
            return true
        end
    end
    return false
end

-- The piece one step back along the race from piece i (the race runs against the pieces' order).
local function Behind(i)
    return math.mod(i, table.getn(route)) + 1
end

-- Whether piece j lies ahead of piece i along the race (less than half the ring on).
local function IsAhead(i, j)
    local count = table.getn(route)
    local on = math.mod(i - j + count, count)
    return on > 0 and on < count / 2
end

-- The piece at or behind (x, y).
local function PieceAt(x, y)
    local i = Route.Nearest(route, x, y)
    local _, dx, dy = Route.Ahead(route, i, 0)
    -- A nearest piece ahead of the car is a step too far.
    if (route[i][1] - x) * dx + (route[i][2] - y) * dy > 0 then
        i = Behind(i)
    end
    return i
end

-- The pieces within CROSS_REACH of piece g along the route, either way, as a set.
local function PiecesNear(g)
    local near = { [g] = true }
    local count = table.getn(route)
    for _, step in ipairs({ -1, 1 }) do
        local i, covered = g, 0
        while covered < CROSS_REACH and count > 0 do
            local j = math.mod(i - 1 + step + count, count) + 1
            local sx, sy = route[j][1] - route[i][1], route[j][2] - route[i][2]
            covered = covered + math.sqrt(sx * sx + sy * sy)
            if near[j] then
                break
            end
            near[j] = true
            i = j
        end
    end
    return near
end

-- A file of gates holds a line "gate x y" for each gate whose middle it gives (x and y in world
-- units); lines starting "//" are comments, and any other line says nothing of the gates. At most
-- MAX_GATES gates and MAX_GATE_LINES lines are read.
local MAX_GATES = 256
local MAX_GATE_LINES = 4096

-- The gates the file places, each with its piece, the race's direction there and its neighbourhood.
local function ReadGates()
    gates = {}
    if not gateFile then
        return
    end
    -- (a name that leads out of the game root is refused with an error: it places nothing)
    local ok, file = pcall(io.open, "Data/Levels/" .. gateFile, "r")
    if not ok or not file then
        return
    end
    local lines = 0
    for line in file:lines() do
        lines = lines + 1
        if lines > MAX_GATE_LINES or table.getn(gates) >= MAX_GATES then
            break
        end
        local _, _, word, a, b, rest = string.find(line, "^%s*(%S+)%s+(%S+)%s+(%S+)%s*(.*)$")
        local gx, gy = tonumber(a or ""), tonumber(b or "")
        -- (a number that is no number, or an endless one, places nothing)
        if word == "gate" and rest == "" and gx and gy and gx == gx and gy == gy and math.abs(gx) < 1e9 and
            math.abs(gy) < 1e9 then
            local piece = PieceAt(gx, gy)
            local _, dx, dy = Route.Ahead(route, piece, 0)
            table.insert(gates, {
                x = gx,
                y = gy,
                piece = piece,
                dx = dx,
                dy = dy,
                pieces = PiecesNear(piece),
                side = nil,
                near = false,
            })
        end
    end
    file:close()
end

-- Follows the car across the gates' lines (see `watch`), the car at (x, y, z) on piece i.
local function FollowGates(x, y, z, i)
    if watch.credited then
        watch.missed = nil
    end
    for _, gate in ipairs(gates) do
        local dx, dy, dz = x - gate.x, y - gate.y, z - route[gate.piece][3]
        local d = math.sqrt(dx * dx + dy * dy + dz * dz)
        gate.near = d < GATE_CLEAR and (gate.near or watch.credited or d < GATE_REACH)
        if dx * dx + dy * dy < CROSS_REACH * CROSS_REACH and gate.pieces[i] then
            local side = dx * gate.dx + dy * gate.dy
            if gate.side and gate.side <= 0 and side > 0 and not gate.near and not watch.missed then
                watch.missed = gate
            elseif gate.side and gate.side > 0 and side <= 0 and watch.missed == gate then
                -- Back before it: the car passes it again.
                watch.missed = nil
            end
            gate.side = side
        else
            gate.side = nil
        end
    end
    watch.credited = false
end

-- Forgets where the car has been for the gates' sake: a new race, the start of one, or a put-back
-- (the car set down somewhere else crosses no line on the way).
local function ForgetGates()
    watch = { missed = nil, credited = false }
    for _, gate in ipairs(gates or {}) do
        gate.side, gate.near = nil, false
    end
end

-- The car set down on the route's centre at the piece at or behind (x, y), or just before a gate it
-- passed uncounted, stepped back while an opponent stands there, at the route's height, turned
-- along the route, and stopped.
local function PutBack(x, y)
    if table.getn(route) < 3 then
        return
    end
    local i = PieceAt(x, y)
    local missed = watch.missed
    if missed and IsAhead(missed.piece, i) then
        i = missed.piece
    end
    for try = 1, 4 do
        if not Taken(route[i][1], route[i][2]) then
            break
        end
        local back = 0
        while back < PUT_BACK_CLEAR do
            local j = Behind(i)
            local sx, sy = route[j][1] - route[i][1], route[j][2] - route[i][2]
            back = back + math.sqrt(sx * sx + sy * sy)
            i = j
        end
    end
    local _, dx, dy = Route.Ahead(route, i, 0)
    SetPosition(racer, route[i][1], route[i][2], route[i][3] + PUT_BACK_LIFT)
    -- The car's nose is its -y axis: turned by a about z it points (sin a, -cos a).
    SetRotation(racer, 0, 0, math.atan2(dx, -dy))
    steering = 0
    settle = SETTLE_SECONDS
    brakeHeldThrough = keys.brake > 0
    ForgetGates()
    rescue, stall = FreshRescue(), FreshStall()
    StopPlayerCar()
    SendCommandByName("main", "put_back", "")
end

-- Whether the car has got nowhere with a pedal held all along, one of them at a time (rocking
-- between the two against a wall counts; both at once hold the car on purpose), or has crept along
-- a wall all that time with the throttle held and pushed nobody.
local function Held(x, y, dt, pedal, accelerate, fromRoute)
    if not pedal or not rescue.x then
        rescue.x, rescue.y, rescue.held, rescue.fastest, rescue.throttle, rescue.walled = x, y, 0, 0, true, true
        return false
    end
    rescue.held = rescue.held + dt
    rescue.fastest = math.max(rescue.fastest, GroundSpeed() * 3.6)
    rescue.throttle = rescue.throttle and accelerate
    rescue.walled = rescue.walled and fromRoute > ROAD_HALF_WIDTH - WALL_MARGIN and not Pushing(x, y)
    if rescue.held < RESCUE_SECONDS then
        return false
    end
    local mx, my = x - rescue.x, y - rescue.y
    -- (a car pulling away from a standstill is soon past STILL_SPEED)
    local still = mx * mx + my * my < STUCK_DISTANCE * STUCK_DISTANCE and rescue.fastest < STILL_SPEED
    local creeping = rescue.throttle and rescue.walled and rescue.fastest < CREEP_SPEED
    rescue.x, rescue.y, rescue.held, rescue.fastest, rescue.throttle, rescue.walled = x, y, 0, 0, true, true
    return still or creeping
end

-- Whether the car has stalled, whatever the rhythm of its pedals (see `stall`). A stall begins at a
-- press and ends once the car gets away from where it began, goes at a pace, or waits with no pedal.
local function Stalled(x, y, dt, pedal)
    local speed = GroundSpeed() * 3.6
    if stall.x then
        local mx, my = x - stall.x, y - stall.y
        if mx * mx + my * my > STALL_DISTANCE * STALL_DISTANCE or speed >= STILL_SPEED or stall.idle >= STALL_SECONDS then
            stall = FreshStall()
        end
    end
    if not stall.x then
        if not pedal then
            return false
        end
        stall.x, stall.y = x, y
    end
    stall.time = stall.time + dt
    if pedal then
        stall.pedal, stall.idle = stall.pedal + dt, 0
    else
        stall.idle = stall.idle + dt
    end
    return stall.time >= STALL_SECONDS and stall.pedal >= STALL_PEDAL
end

local function Rescue(dt)
    if settle > 0 then
        settle = settle - dt
        if GroundSpeed() > SETTLE_SPEED then
            StopPlayerCar()
        end
    end
    -- Nothing is caught before the start: the car stands locked on the grid until then.
    if not rescueOn or not IsLevelStarted() or not IsLevelStartedAfterStripes() or dt <= 0 then
        rescue, stall = FreshRescue(), FreshStall()
        ForgetGates()
        return
    end
    if not route then
        route = Route.Read()
    end
    local x, y, z = GetPlayerPosition()
    if not x or table.getn(route) < 3 then
        return
    end
    if not gates then
        ReadGates()
    end
    local fromRoute = DistanceFromRoute(x, y)
    FollowGates(x, y, z or 0, PieceAt(x, y))
    ReadOpponents()
    if fromRoute > ROAD_HALF_WIDTH + OFF_ROAD_MARGIN then
        rescue.off = rescue.off + dt
    else
        rescue.off = 0
    end
    local brake = Brake()
    local accelerate = keys.accelerate > 0 and brake == 0
    local pedal = accelerate or (brake > 0 and keys.accelerate == 0)
    local held = Held(x, y, dt, pedal, accelerate, fromRoute)
    local stalled = Stalled(x, y, dt, pedal)
    if rescue.off >= RESCUE_SECONDS or held or stalled then
        PutBack(x, y)
    end
end

-- The point the guns turn to this frame.
local function AimPoint()
    local x, y, z = GetPlayerPosition()
    local dx, dy = GetPlayerDirection()
    if not x or not dx then
        return nil
    end
    if turret then
        local tx, ty = turret[1] - x, turret[2] - y
        local d = math.sqrt(tx * tx + ty * ty)
        if d > 0 and d < AIM_RANGE and (tx * dx + ty * dy) / d > AIM_CONE then
            return turret[1], turret[2], turret[3] + TURRET_HEIGHT
        end
    end
    return x + dx * AIM_DISTANCE, y + dy * AIM_DISTANCE, z
end

local function Aim()
    local ax, ay, az = AimPoint()
    if ax then
        SetWeaponPos(ax, ay, az)
    end
end

local function OnAction(action, pressed)
    local down = pressed == "1"
    if keys[action] ~= nil then
        held[action] = down and 1 or 0
        Control(action)
    elseif action == "fire" then
        fireHeld = down
    elseif action == "nitro" then
        nitroHeld = down
    elseif action == "next_weapon" and down then
        if racer then
            SetNextWeapon(racer)
        end
    elseif action == "prev_weapon" and down then
        if racer then
            SetPrevWeapon(racer)
        end
    elseif action == "camera" and down then
        ChangeGameCamera()
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b, c, d = GetCurrentParams(globalObject)
        if command == "add_object" then
            racer = StringToPointer(a)
            raceOver = false
            fireHeld = false
            firing = false
            armed = false
            turret = nil
            route = nil
            gateFile, gates = nil, nil
            rescue, stall = FreshRescue(), FreshStall()
            ForgetGates()
            settle = 0
            brakeHeldThrough = false
        elseif command == "checkpoint_passed" then
            watch.credited = true
        elseif command == "gates" then
            -- The mission's file of where its gates stand, read once the route is known.
            gateFile = a ~= "" and a or nil
            gates = nil
        elseif command == "turret_at" then
            turret = { tonumber(a) or 0, tonumber(b) or 0, tonumber(c) or 0 }
        elseif command == "rescue" then
            rescueOn = a ~= "0"
        elseif command == "turret_gone" then
            turret = nil
        elseif command == "key_action" then
            OnAction(a, b)
        elseif command == "axis_action" and keys[a] ~= nil then
            analog[a] = math.max(0, math.min(1, tonumber(b) or 0))
            Control(a)
        elseif command == "set_car_params" then
            -- angle, field-of-view divisor, forward and backward acceleration factors
            accelFront = tonumber(c) or 1
            accelBack = tonumber(d) or 1
        elseif command == "set_car_params2" then
            -- the speed factors are the car's own business
        elseif command == "game_over" then
            if racer then
                SetCarParams(racer, 0, 0)
                SetShot(racer, false)
            end
            firing = false
            PlayerNitro(0)
            raceOver = true
            SendCommandByName("main", "race_over", "")
        elseif command == "delete_object" then
            racer = nil
        end
    end
    if racer and not raceOver then
        -- The first weapon of the car in hand from the first frame on.
        if not armed then
            armed = true
            SetNextWeapon(racer)
        end
        Aim()
        local fire = fireHeld and IsLevelStarted() and true or false
        if fire ~= firing then
            firing = fire
            SetShot(racer, fire)
        end
        ApplyControls(GetDeltaTime())
        Rescue(GetDeltaTime())
        -- Nitro burns while the key is held and the meter has some left (the burn itself is what
        -- IsNitro reports, so it cannot be what starts one).
        if nitroHeld and (GetNitro() or 0) > 0 then
            PlayerNitro(1)
        else
            PlayerNitro(0)
        end
    end
    Update()
end
