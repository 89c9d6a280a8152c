-- The wall test's driver (KORVAXA_AUTOPLAY_DRIVER=wall): the car is laid against the wall at a
-- walking pace, then driven away from it with the throttle and the steering away held; the result
-- tells how long it took to get free ("wall_free_seconds", -1 when it never did).
--
-- The tapping driver (KORVAXA_AUTOPLAY_DRIVER=tapper) turns the car toward the same wall until it
-- heads TAPPER_AIM off the route and drives it in nose first, then holds the steering away and
-- taps the throttle, TAP_SECONDS in every TAP_EVERY, as many a
-- player does rather than hold it; the car may put itself back on the road from then on. The
-- result tells how long it took to get free ("tapper_free_seconds": TAPPER_FREE_DISTANCE from
-- where the tapping began) and to be put back ("tapper_put_back_seconds"), each -1 when it never
-- did, within TAPPER_LIMIT.
--
-- The file gives a function that makes the driver, given the drivers' common pieces, whether it
-- taps, and main's race record.

local TAP_SECONDS = 0.8
local TAP_EVERY = 2.5
local TAPPER_FREE_DISTANCE = 15
local TAPPER_LIMIT = 40
local TAPPER_AIM = math.rad(55)

return function(C, tapping, race)
    local Wall = {}
    local wall = { phase = "approach", since = nil, free = nil, pressedAt = nil, freeSeconds = -1, fast = 0 }
    local tapper = { putBacks = 0, freeSeconds = -1, putBackSeconds = -1 }

    -- Creep toward the wall on the left, the near one from the grid: slowly, turned into it.
    local function Approach(now, speed)
        C.Press("accelerate", speed < 4)
        C.Press("left", true)
        C.Press("right", false)
        if now - wall.since > 1.2 then
            C.Press("left", false)
        end
        if (speed < 1 and now - wall.since > 3) or now - wall.since > 12 then
            wall.phase = "press"
            wall.since = now
        end
    end

    -- How far the car heads off the route's direction where it is (radians, 0 to pi).
    local function OffRoute(x, y, dx, dy)
        local count = C.RouteCount()
        local i = C.NearestPiece(x, y)
        local j = math.mod(i - 2 + count, count) + 1
        local rx, ry = C.route[j][1] - C.route[i][1], C.route[j][2] - C.route[i][2]
        local cross, dot = dx * ry - dy * rx, dx * rx + dy * ry
        return math.abs(math.atan2(cross, dot))
    end

    -- The tapping driver's way in: turned toward the wall at a walking pace, then straight into it
    -- until the wall stops it.
    local function Aim(now, speed, x, y, dx, dy)
        C.Press("accelerate", speed < 10)
        if not wall.rammed then
            C.Press("left", true)
            if OffRoute(x, y, dx, dy) >= TAPPER_AIM or now - wall.since > 10 then
                wall.rammed = now
                C.Press("left", false)
            end
            return
        end
        C.Press("accelerate", true)
        if (speed < 1 and now - wall.rammed > 1.5) or now - wall.rammed > 10 then
            tapper.angle = math.deg(OffRoute(x, y, dx, dy))
            wall.phase = "away"
            wall.since = now
            wall.x, wall.y = x, y
        end
    end

    -- Pressed along it: the throttle with the wheels into the wall for a second.
    local function Press(now, x, y)
        C.Press("accelerate", true)
        C.Press("left", true)
        if now - wall.since > 1.5 then
            wall.phase = "away"
            wall.since = now
            wall.x, wall.y = x, y
            C.Press("left", false)
        end
    end

    -- Throttle and the steering away held: free once it drives on at a pace for half a second.
    local function Away(now, dt, speed)
        C.Press("accelerate", true)
        C.Press("right", true)
        if speed > 6 then
            wall.fast = wall.fast + dt
        else
            wall.fast = 0
        end
        if wall.fast >= 0.5 then
            wall.freeSeconds = now - wall.since - 0.5
            wall.phase = "done"
        elseif now - wall.since > 20 then
            wall.phase = "done"
        end
    end

    -- The throttle tapped and the steering away held: done once free or put back.
    local function Tap(now, x, y)
        C.Press("accelerate", math.mod(now - wall.since, TAP_EVERY) < TAP_SECONDS)
        C.Press("right", true)
        local mx, my = x - wall.x, y - wall.y
        if race.putBacks > tapper.putBacks then
            tapper.putBackSeconds = now - wall.since
            wall.phase = "done"
        elseif mx * mx + my * my > TAPPER_FREE_DISTANCE * TAPPER_FREE_DISTANCE then
            tapper.freeSeconds = now - wall.since
            wall.phase = "done"
        elseif now - wall.since > TAPPER_LIMIT then
            wall.phase = "done"
        end
    end

    -- One frame; true once the test is done.
    function Wall.Drive(now, dt)
        local x, y = GetPlayerPosition()
        local dx, dy = GetPlayerDirection()
        if not x or not dx then
            return wall.phase == "done"
        end
        local speed = (GetPlayerSpeed() or 0) * C.WORLD_RATE
        wall.since = wall.since or now
        if wall.phase == "approach" and tapping then
            Aim(now, speed, x, y, dx, dy)
        elseif wall.phase == "approach" then
            Approach(now, speed)
        elseif wall.phase == "press" then
            Press(now, x, y)
        elseif wall.phase == "away" and tapping then
            if not tapper.watching then
                -- From here on the car may put itself back.
                tapper.watching = true
                tapper.putBacks = race.putBacks
                SendCommandByName("jeep", "rescue", "1")
            end
            Tap(now, x, y)
        elseif wall.phase == "away" then
            Away(now, dt, speed)
        else
            C.Press("accelerate", false)
            C.Press("right", false)
            C.Press("brake", true)
        end
        return wall.phase == "done"
    end

    function Wall.Write(file)
        if tapping then
            file:write(string.format("tapper_free_seconds=%.2f\n", tapper.freeSeconds))
            file:write(string.format("tapper_put_back_seconds=%.2f\n", tapper.putBackSeconds))
            file:write(string.format("tapper_wall_angle=%.0f\n", tapper.angle or -1))
        else
            file:write(string.format("wall_free_seconds=%.2f\n", wall.freeSeconds))
        end
    end

    return Wall
end
