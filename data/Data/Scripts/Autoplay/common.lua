-- What the autoplay's drivers share: the key actions as the keyboard sends them, whole keys as a
-- person presses them, the route's pieces as the drivers read them, and backing out of a spot.
--
-- The file gives a function that makes them for one run, given the run: main's race steps
-- (`run.game`: Frame, WaitFrames, StartRace, ...) and its race record (`run.race`).

local Route = dofile("Data/Scripts/route.lua")

return function(run)
    local C = {
        Route = Route,
        -- The route's piece centres in "next" order (the race runs the other way round), read
        -- afresh at every race's start.
        route = {},
        -- The whole keys held now, by action.
        keys = {},
        fire = false,
        -- When the steering key pressed last is let go (nil: none held for a tap).
        steerUntil = nil,
        -- The world's clock runs at twice the frame clock: ground speed is twice the reported speed.
        WORLD_RATE = 2,
    }

    function C.Key(action, down)
        SendCommandByCategory("action_listener", "key_action", action .. (down and ",1" or ",0"))
    end

    -- A key pressed for one frame.
    function C.Tap(action)
        C.Key(action, true)
        run.game.Frame()
        C.Key(action, false)
    end

    -- A whole key pressed or let go, sent only when it changes.
    function C.Press(action, down)
        if C.keys[action] ~= down then
            C.keys[action] = down
            C.Key(action, down)
        end
    end

    function C.LetGoOfAll()
        for action in pairs(C.keys) do
            C.Press(action, false)
        end
    end

    function C.PressFire(down)
        if down ~= C.fire then
            C.fire = down
            C.Key("fire", down)
        end
    end

    -- A tap of the steering key ends when its time is up.
    function C.EndSteeringTap(now)
        if C.steerUntil and now >= C.steerUntil then
            C.steerUntil = nil
            C.Press("right", false)
            C.Press("left", false)
        end
    end

    -- Backwards with the wheels the other way round, through a driver's key function (the
    -- throttle's name is the driver's own); the steering keys only beyond the dead band. The angle
    -- is the target's, anticlockwise seen from above, which the player sees to the right.
    function C.BackOut(press, throttle, angle, deadBand)
        press(throttle, false)
        press("nitro", false)
        press("brake", true)
        press("right", angle < -deadBand)
        press("left", angle > deadBand)
    end

    -- ------------------------------------------------------------ the route's pieces

    function C.ReadRoute()
        C.route = Route.Read()
    end

    function C.Distance2(ax, ay, bx, by)
        return (ax - bx) * (ax - bx) + (ay - by) * (ay - by)
    end

    function C.RouteCount()
        local count = 0
        for _ in ipairs(C.route) do
            count = count + 1
        end
        return count
    end

    -- The nearest route piece to (x, y), searched near `hint` when one is given.
    function C.NearestPiece(x, y, hint)
        local route = C.route
        local count = C.RouteCount()
        local best, bestD = 1, nil
        local from, to = 1, count
        if hint then
            from, to = hint - 10, hint + 10
        end
        for k = from, to do
            local i = math.mod(k - 1 + count * 4, count) + 1
            local d = C.Distance2(x, y, route[i][1], route[i][2])
            if not bestD or d < bestD then
                best, bestD = i, d
            end
        end
        if hint and bestD > 900 then
            -- Far off the route (a respawn, a long slide): look everywhere again.
            return C.NearestPiece(x, y, nil)
        end
        return best, bestD
    end

    -- The first piece after `from` in the race's order (against the pieces' own) whose centre
    -- lies at least the square root of `distance2` from (x, y); the whole ring when none does.
    function C.PieceAhead(from, x, y, distance2)
        local route = C.route
        local count = C.RouteCount()
        local i = from
        for step = 1, count do
            i = math.mod(i - 2 + count, count) + 1
            if C.Distance2(x, y, route[i][1], route[i][2]) >= distance2 then
                break
            end
        end
        return i
    end

    -- How far the route's heading turns from the line piece a to piece b to the line c to d (0 to
    -- pi).
    function C.Bend(a, b, c, d)
        local route = C.route
        local h1 = math.atan2(route[b][2] - route[a][2], route[b][1] - route[a][1])
        local h2 = math.atan2(route[d][2] - route[c][2], route[d][1] - route[c][1])
        local bend = math.abs(h2 - h1)
        if bend > math.pi then
            bend = 2 * math.pi - bend
        end
        return bend
    end

    -- The distance from (x, y) to the route's centre line near piece i.
    function C.OffCentre(x, y, i)
        return math.min(Route.StretchDistance(C.route, x, y, i - 1), Route.StretchDistance(C.route, x, y, i))
    end

    return C
end
