-- The autoplay's own driver (KORVAXA_AUTOPLAY_DRIVER unset): it steers for the route's centre a
-- little ahead, in proportion to the angle, by holding the steering keys for that share of the
-- frames (the car's script turns the wheels in over a moment, so the share becomes the steering);
-- it lifts off in sharp bends, burns nitro on the straights, backs out when the car has not moved
-- for a while, and fires at the turret once it is near.
--
-- The file gives a function that makes the driver, given the run and the drivers' common pieces.

local LOOK_AHEAD = 2
local LOOK_DISTANCE = 10

return function(run, C)
    local Own = {}
    local driver = {
        target = nil,
        left = false,
        right = false,
        throttle = false,
        brake = false,
        nitro = false,
        steerShare = 0,
        throttleShare = 0,
        stuckClock = 0,
        stuckFrom = nil,
        reverseTime = 0,
    }
    -- The route piece nearest the car when it last looked (the search starts there).
    local routeIndex = nil
    local fireUntil = -1

    local function Hold(name, down)
        if driver[name] ~= down then
            driver[name] = down
            local action = name == "throttle" and "accelerate" or name
            C.Key(action, down)
        end
    end

    -- Whether to hold a key this frame for a share of the frames (0 to 1).
    local function Share(field, share)
        driver[field] = driver[field] + share
        if driver[field] >= 1 then
            driver[field] = driver[field] - 1
            return true
        end
        return false
    end

    -- The point a little ahead of the car along the race order: the nearest piece, then back along
    -- "next" until far enough, farther the faster the car goes.
    local function RouteTarget(x, y, speed)
        local route = C.route
        local count = C.RouteCount()
        if count < 3 then
            return GetClosestLineCenter(x, y, 0, LOOK_AHEAD)
        end
        local best = C.NearestPiece(x, y, routeIndex)
        routeIndex = best
        local wanted = (LOOK_DISTANCE + speed * 0.3) * (LOOK_DISTANCE + speed * 0.3)
        local i = C.PieceAhead(best, x, y, wanted)
        -- How much the route turns between here and some seventy units on: the speed to take it.
        local far = C.PieceAhead(best, x, y, 4900)
        local nextOne = math.mod(best - 2 + count, count) + 1
        local farNext = math.mod(far - 2 + count, count) + 1
        local bend = C.Bend(best, nextOne, far, farNext)
        driver.safeSpeed = 44 - 34 * math.min(bend / 0.9, 1)
        return route[i][1], route[i][2]
    end

    -- Pinned (against a wall, mostly): hardly moving with the throttle held for a second and a
    -- half (the player's cars pull gently: from a standstill they pass this within a second). It
    -- backs out with the wheels the other way round.
    local function WatchPinned(dt, speed)
        if driver.throttle and speed < 1 and driver.reverseTime <= 0 then
            driver.pinned = (driver.pinned or 0) + dt
        else
            driver.pinned = 0
        end
        if driver.pinned > 1.5 then
            driver.pinned = 0
            driver.reverseTime = 1.2
        end
    end

    -- Stuck: no progress along the route in two seconds (against a wall, a car, a wreck). It
    -- backs out, then passes the spot a few units to one side, the other side the next time.
    local function WatchStuck(dt, speed)
        driver.stuckClock = driver.stuckClock + dt
        if driver.stuckClock >= 2 then
            if driver.stuckFrom and driver.reverseTime <= 0 and routeIndex then
                local still = driver.stuckFrom == routeIndex or driver.stuckFrom == routeIndex + 1
                if still and speed < 1.5 then
                    driver.reverseTime = 1.2
                    driver.sideTime = 3.2
                    driver.side = -(driver.side or 1)
                end
            end
            driver.stuckClock = 0
            driver.stuckFrom = routeIndex
        end
    end

    -- Passing a spot it was stuck at: the target moved to the side chosen.
    local function AimAside(dt)
        if driver.sideTime and driver.sideTime > 0 and driver.target then
            driver.sideTime = driver.sideTime - dt
            local dx, dy = GetPlayerDirection()
            if dx then
                -- Across the car's heading: (-dy, dx) is one side, (dy, -dx) the other.
                driver.target = { driver.target[1] - dy * 5 * driver.side, driver.target[2] + dx * 5 * driver.side }
            end
        end
    end

    -- The angle from the car's heading to the target, anticlockwise seen from above.
    local function TargetAngle(x, y)
        if not driver.target then
            return 0
        end
        local dx, dy = GetPlayerDirection()
        local tx, ty = driver.target[1] - x, driver.target[2] - y
        local cross = (dx or 0) * ty - (dy or 0) * tx
        local dot = (dx or 0) * tx + (dy or 0) * ty
        return math.atan2(cross, dot)
    end

    -- Forwards: the brake above the bend's speed, the steering's and the throttle's shares.
    local function DriveOn(speed, angle)
        local safe = driver.safeSpeed or 40
        Hold("brake", speed > safe + 8)
        local a = math.abs(angle)
        local steer = math.min(a * 2.5, 1)
        local throttle = 1
        if a > 1.2 then
            -- Facing away from the route: full lock round at a walking pace.
            steer = 1
            throttle = speed > 8 and 0 or 0.7
            if speed < 4 then
                -- Too slow to come round forwards: back round instead.
                driver.reverseTime = 1.0
            end
        elseif (a >= 0.5 and speed > 12) or speed > safe then
            throttle = 0
        elseif a > 0.15 and speed > 10 then
            throttle = 1 / (1 + 2.5 * a)
        end
        local turn = Share("steerShare", steer)
        -- A positive angle is anticlockwise seen from above, which the player sees to the right.
        Hold("right", angle > 0.02 and turn)
        Hold("left", angle < -0.02 and turn)
        Hold("throttle", Share("throttleShare", throttle))
        Hold("nitro", a < 0.2 and speed > 12 and speed < safe - 10)
    end

    -- A new race: the route is searched from scratch.
    function Own.Start()
        routeIndex = nil
    end

    -- One frame of driving, dt seconds after the last.
    function Own.Drive(dt)
        local x, y = GetPlayerPosition()
        local speed = GetPlayerSpeed() or 0
        local cx, cy = RouteTarget(x, y, speed)
        if cx then
            driver.target = { cx, cy }
        end
        WatchPinned(dt, speed)
        WatchStuck(dt, speed)
        AimAside(dt)
        local angle = TargetAngle(x, y)
        if driver.reverseTime > 0 then
            -- Backwards with the wheels the other way round.
            driver.reverseTime = driver.reverseTime - dt
            C.BackOut(Hold, "throttle", angle, 0.05)
            return
        end
        DriveOn(speed, angle)
    end

    -- Fire for two seconds once the turret is near or has risen.
    function Own.Aim(now)
        if IsEnemySourceNear(true, "turret1") or run.race.turretSeen then
            run.race.turretSeen = false
            fireUntil = now + 2
            C.Key("fire", true)
        elseif fireUntil > 0 and now > fireUntil then
            fireUntil = -1
            C.Key("fire", false)
        end
    end

    function Own.LetGo()
        Hold("nitro", false)
        Hold("throttle", false)
        Hold("brake", false)
        Hold("left", false)
        Hold("right", false)
    end

    return Own
end
