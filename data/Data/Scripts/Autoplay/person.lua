-- The person-like driver (KORVAXA_AUTOPLAY_DRIVER=person): one with a person's limits, whole keys,
-- a decision about eight times a second, on what it saw a fifth of a second before. It reads the
-- world (the car's place and heading, the route), aims at the road some way ahead, brakes for the
-- bends and fires at a car ahead within range.
--
-- The file gives a function that makes the driver, given the run, the drivers' common pieces and
-- the race's record.

-- A decision every DECIDE_EVERY seconds, on what was seen SEE_DELAY seconds before it.
local DECIDE_EVERY = 0.125
local SEE_DELAY = 0.2
-- Slower than this over the ground with the throttle held: pinned.
local PINNED_SPEED = 1.5
-- How far ahead in time the driver judges where the car will point.
local LEAD = 0.4

return function(run, C, record)
    local Person = {}
    local person = {
        seen = {},
        nextDecision = 0,
        pinned = 0,
        reverseUntil = -1,
    }

    -- What a person sees of the car now; kept so that a decision can use what was seen a moment
    -- ago.
    local function Look(now)
        local x, y = GetPlayerPosition()
        local dx, dy = GetPlayerDirection()
        if not x or not dx then
            return
        end
        table.insert(person.seen,
            { t = now, x = x, y = y, dx = dx, dy = dy, speed = (GetPlayerSpeed() or 0) * C.WORLD_RATE })
        while person.seen[2] and person.seen[2].t <= now - SEE_DELAY do
            table.remove(person.seen, 1)
        end
    end

    -- Pinned: hardly moving with the throttle held for longer than pinnedFor (longer than the car
    -- takes to get going from a standstill): back out for backFor seconds with the wheels the other
    -- way round (true while backing out). Facing away from the road and too slow to come round
    -- forwards: back round.
    local function BackOutWhenPinned(now, speed, angle, a, pinnedFor, backFor)
        if C.keys.accelerate and speed < PINNED_SPEED then
            person.pinned = person.pinned + DECIDE_EVERY
        elseif speed > 6 then
            person.pinned = 0
        end
        if person.pinned > pinnedFor then
            person.pinned = 0
            person.reverseUntil = now + backFor
        end
        if now < person.reverseUntil then
            C.BackOut(C.Press, "accelerate", angle, 0.1)
            return true
        end
        if a > 1.3 and speed < 3 then
            person.reverseUntil = now + 1.0
        end
        return false
    end

    -- How fast the heading turned since the last decision, radians a second.
    local function TurnRate(view)
        local yaw = math.atan2(view.dy, view.dx)
        local turn = 0
        if person.lastYaw then
            turn = yaw - person.lastYaw
            if turn > math.pi then
                turn = turn - 2 * math.pi
            elseif turn < -math.pi then
                turn = turn + 2 * math.pi
            end
            turn = turn / DECIDE_EVERY
        end
        person.lastYaw = yaw
        return turn
    end

    -- One decision on the view from SEE_DELAY seconds before: whole keys, held until the next one.
    local function Decide(now)
        local view = person.seen[1]
        if not view or view.t > now - SEE_DELAY + 0.001 then
            return
        end
        record.decisions = record.decisions + 1
        local route = C.route
        local speed = view.speed
        local i = C.NearestPiece(view.x, view.y, person.piece)
        person.piece = i
        -- Aim at the road some way ahead (the race runs against the pieces' order), farther the
        -- faster the car goes, and judge the bend beyond it.
        local ahead = 14 + speed * 0.45
        local target = C.PieceAhead(i, view.x, view.y, ahead * ahead)
        local far = C.PieceAhead(target, route[target][1], route[target][2], 1600)
        local bend = C.Bend(i, target, target, far)
        local safe = 70 - 40 * math.min(bend / 1.0, 1)
        local tx, ty = route[target][1] - view.x, route[target][2] - view.y
        local angle = math.atan2(view.dx * ty - view.dy * tx, view.dx * tx + view.dy * ty)
        -- A person sees the car turning, not only where it points: the angle it will point at a
        -- moment on.
        angle = angle - TurnRate(view) * LEAD
        local a = math.abs(angle)

        if BackOutWhenPinned(now, speed, angle, a, 1.0, 0.8) then
            return
        end
        -- Far off: the key held; a little off: tapped (held every other decision); nearly right:
        -- let go.
        local steer = a > 0.3 or (a > 0.06 and not (C.keys.left or C.keys.right))
        -- Anticlockwise seen from above is to the right on the screen.
        C.Press("right", steer and angle > 0)
        C.Press("left", steer and angle < 0)
        local throttle = speed < safe and not (a > 0.6 and speed > 20)
        C.Press("accelerate", throttle)
        C.Press("brake", speed > safe + 12)
        C.Press("nitro", a < 0.12 and bend < 0.25 and speed > 15 and speed < safe - 15)
    end

    -- Fire at a car ahead within range, in front of the car: what a person aims at.
    local function AimAtOpponents(view)
        local fire = false
        for n = 0, run.game.opponents - 1 do
            local ox, oy = GetEnemySplinePosition(n)
            if ox and (ox ~= 0 or oy ~= 0) then
                local tx, ty = ox - view.x, oy - view.y
                local d2 = tx * tx + ty * ty
                if d2 < 60 * 60 and d2 > 9 then
                    local d = math.sqrt(d2)
                    if (tx * view.dx + ty * view.dy) / d > 0.94 then
                        fire = true
                    end
                end
            end
        end
        if IsEnemySourceNear(true, "turret1") then
            fire = true
        end
        C.PressFire(fire)
    end

    -- One frame: look, keep the record, and decide when a decision is due.
    function Person.Drive(now, dt)
        Look(now)
        record.Record(now, dt)
        C.EndSteeringTap(now)
        if now >= person.nextDecision then
            -- On the beat, not a frame late every time.
            person.nextDecision = math.max(person.nextDecision + DECIDE_EVERY, now)
            Decide(now)
            if person.seen[1] then
                AimAtOpponents(person.seen[1])
            end
        end
    end

    return Person
end
