-- The screen newcomer (KORVAXA_AUTOPLAY_DRIVER=newcomer): a new player who knows only what the
-- screen shows (Autoplay/sight.lua). It holds Up the whole race, steers with whole keys for the
-- middle of the road it sees, deciding twice a second and acting a quarter of a second after it
-- looked, never brakes for a bend (it only backs out when pinned) and burns nitro where it sees a
-- long straight.
--
-- The file gives a function that makes the driver, given the run, the drivers' common pieces and
-- the race's record.

-- The newcomer's ways: it aims at the middle of the road it sees AHEAD units on and LOOK seconds
-- of its speed farther; a held steering key turns the car about TURN_RATE radians a second.
local SCREEN_DECIDE_EVERY = 0.5
local SCREEN_ACT_AFTER = 0.25
local AHEAD = 12
local LOOK = 1.0
local TURN_RATE = 1.0
-- Nitro where the road it sees runs straight for NITRO_SECONDS at its speed.
local NITRO_SECONDS = 3
-- The dial at or below PINNED_DIAL with Up held for PINNED_SECONDS: pinned, it backs out.
local PINNED_DIAL = 2
local PINNED_SECONDS = 1.5
local BACK_SECONDS = 1.0

return function(run, C, record)
    local Newcomer = {}
    local S = dofile("Data/Scripts/Autoplay/sight.lua")(run, C)
    -- The decisions waiting to be acted on, the steering they hold (the last two), whether it is
    -- pinned, and until when it backs out.
    local screen = { pending = {}, steps = {}, pinned = 0, backUntil = -1, nextDecision = 0 }

    -- The best of a row's spans of road: the one that joins the last span followed (or, in the
    -- first row, the one under or nearest the car), with its score (lower is better).
    local function JoiningSpan(row, last)
        local best, bestScore = nil, nil
        for _, s in ipairs(row.spans) do
            local score = nil
            if last then
                local overlap = math.min(s[2], last.r) - math.max(s[1], last.l)
                if overlap > -S.SPAN_GAP then
                    score = -overlap
                end
            else
                local off = (s[1] <= 0 and s[2] >= 0) and -1 or math.min(math.abs(s[1]), math.abs(s[2]))
                if off < 2 * S.ROAD_HALF then
                    score = off
                end
            end
            if score and (not bestScore or score < bestScore) then
                best, bestScore = s, score
            end
        end
        return best
    end

    -- The road it sees followed from the car out: row by row, the span that joins the one before.
    local function FollowRoad(road)
        local path = {}
        local last = nil
        for _, row in ipairs(road) do
            if last and row.f - last.f > 4 * S.ROW then
                break
            end
            local best = JoiningSpan(row, last)
            if best then
                last = { f = row.f, l = best[1], r = best[2], m = (best[1] + best[2]) / 2 }
                table.insert(path, last)
            end
        end
        return path
    end

    -- The point it aims at: the middle of the road it follows `want` units on (or as far as it
    -- goes); with no road in sight, the map's line about 30 units from the car, ahead or behind.
    local function Aim(path, map, want)
        local aimF, aimR = nil, nil
        for _, p in ipairs(path) do
            aimF, aimR = p.f, p.m
            if p.f >= want then
                break
            end
        end
        if not aimF then
            local best = nil
            for _, p in ipairs(map) do
                local d = math.abs(math.sqrt(p.f * p.f + p.r * p.r) - 30)
                if not best or d < best then
                    best, aimF, aimR = d, p.f, p.r
                end
            end
        end
        return aimF, aimR
    end

    -- An opponent in its way a little ahead: the aim moves a few units toward the side with more
    -- road there, within the road; one straight ahead within range: fire. Gives the aim's new r.
    local function PassOpponents(opponents, path, aimF, aimR, keys)
        for _, o in ipairs(opponents) do
            local line = aimF and (aimR * o.f / math.max(aimF, 1)) or 0
            if aimF and o.f > 6 and o.f < 20 and math.abs(o.r - line) < 2.5 then
                local room, at = nil, nil
                for _, p in ipairs(path) do
                    if not room or math.abs(p.f - o.f) < math.abs(room.f - o.f) then
                        room = p
                    end
                    if not at or math.abs(p.f - aimF) < math.abs(at.f - aimF) then
                        at = p
                    end
                end
                local side = (room and room.r - o.r > o.r - room.l) and 1 or -1
                aimR = aimR + side * 3
                if at then
                    aimR = math.max(at.l + 2, math.min(at.r - 2, aimR))
                end
            end
            if o.f > 0 and o.f < 60 and math.abs(math.atan2(o.r, o.f)) < 0.1 then
                keys.fire = true
            end
        end
        return aimR
    end

    -- Pinned: the dial at nothing with Up held for a while. It backs out with the wheels the other
    -- way (the keys set so, true) until BACK_SECONDS after it acts.
    local function BackOutWhenPinned(shown, angle, keys)
        if shown.dial <= PINNED_DIAL and C.keys.accelerate then
            screen.pinned = screen.pinned + SCREEN_DECIDE_EVERY
        else
            screen.pinned = 0
        end
        if screen.pinned >= PINNED_SECONDS then
            screen.pinned = 0
            screen.backUntil = shown.t + SCREEN_ACT_AFTER + BACK_SECONDS
        end
        if shown.t + SCREEN_ACT_AFTER < screen.backUntil then
            keys.accelerate = false
            keys.brake = true
            keys.right = angle < -0.1
            keys.left = angle > 0.1
            return true
        end
        return false
    end

    -- The steering key toward the aim and how long to hold it. Where the car will be and point
    -- when the keys it decides now take hold: it keeps on for SCREEN_ACT_AFTER, and turns on for
    -- about as long after a key changes; the keys until then are the ones it pressed and the one
    -- it decided last.
    local function Steer(shown, speed, aimF, aimR, keys)
        local rate = TURN_RATE * math.min(speed / 7, 1)
        local committed = 0
        for _, step in ipairs(screen.steps) do
            local from = math.max(step.from, shown.t - SCREEN_ACT_AFTER)
            local to = math.min(step.to, shown.t + SCREEN_ACT_AFTER)
            if to > from then
                committed = committed + step.turn * (to - from)
            end
        end
        local turned = committed * rate
        local gone = speed * 2 * SCREEN_ACT_AFTER
        local tf, tr = (aimF or 0) - gone * math.cos(turned / 2), (aimR or 0) - gone * math.sin(turned / 2)
        local wanted = aimF and math.atan2(tr, math.max(tf, 1)) - turned or 0
        local steerFor = 0
        if math.abs(wanted) > 0.03 then
            steerFor = math.min(math.abs(wanted) / math.max(rate, 0.2), SCREEN_DECIDE_EVERY)
            keys.right = wanted > 0
            keys.left = wanted < 0
        end
        return steerFor
    end

    -- A long straight: the road it follows runs within a few units of the line to a point
    -- NITRO_SECONDS of its speed ahead, and that point lies nearly dead ahead.
    local function NitroOnStraight(path, speed, keys)
        local needed = math.max(speed * NITRO_SECONDS, 40)
        local far = nil
        for _, p in ipairs(path) do
            if p.f >= needed then
                far = p
                break
            end
        end
        if far and speed > 14 and math.abs(far.m) < 0.08 * far.f then
            local straight = true
            for _, p in ipairs(path) do
                if p.f <= far.f and math.abs(p.m - far.m * p.f / far.f) > 4 then
                    straight = false
                end
            end
            keys.nitro = straight
        end
    end

    -- The decision on what the screen showed: the keys to press SCREEN_ACT_AFTER seconds later,
    -- the steering key held for `steerFor` seconds of it.
    local function DecideOnSight(shown)
        local speed = shown.dial / 3.6
        local keys = { accelerate = true, brake = false, left = false, right = false, nitro = false, fire = false }
        local path = FollowRoad(shown.road)
        local aimF, aimR = Aim(path, shown.map, AHEAD + speed * LOOK)
        aimR = PassOpponents(shown.opponents, path, aimF, aimR, keys)
        local angle = aimF and math.atan2(aimR, aimF) or 0
        if BackOutWhenPinned(shown, angle, keys) then
            return keys, SCREEN_DECIDE_EVERY
        end
        local steerFor = Steer(shown, speed, aimF, aimR, keys)
        NitroOnStraight(path, speed, keys)
        return keys, steerFor
    end

    -- A decision on what the screen shows now, to be acted on SCREEN_ACT_AFTER later; the steering
    -- it holds is kept (the last two) for the decisions after it.
    local function Decide(now)
        screen.nextDecision = math.max(screen.nextDecision + SCREEN_DECIDE_EVERY, now)
        record.decisions = record.decisions + 1
        local keys, steerFor = DecideOnSight(S.Sight(now))
        table.insert(screen.pending, { at = now + SCREEN_ACT_AFTER, keys = keys, steerFor = steerFor })
        local turn = (keys.right and 1 or 0) - (keys.left and 1 or 0)
        table.insert(screen.steps,
            { from = now + SCREEN_ACT_AFTER, to = now + SCREEN_ACT_AFTER + steerFor, turn = turn })
        while screen.steps[3] do
            table.remove(screen.steps, 1)
        end
    end

    -- The keys of the decision whose time has come.
    local function Act(now)
        local due = screen.pending[1]
        if due and now >= due.at then
            table.remove(screen.pending, 1)
            for _, action in ipairs({ "accelerate", "brake", "left", "right", "nitro" }) do
                C.Press(action, due.keys[action])
            end
            C.steerUntil = (due.keys.left or due.keys.right) and now + due.steerFor or nil
            C.PressFire(due.keys.fire)
        end
    end

    -- One frame: the record kept, the map's zoom followed, a decision when one is due, and the
    -- keys of one made a moment ago.
    function Newcomer.Drive(now, dt)
        record.Record(now, dt)
        S.FollowMapZoom(dt)
        C.EndSteeringTap(now)
        if now >= screen.nextDecision then
            Decide(now)
        end
        Act(now)
    end

    return Newcomer
end
