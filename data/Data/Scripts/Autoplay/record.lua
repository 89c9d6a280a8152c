-- What a person-like driver's race was like, kept every frame and written into the result file: its
-- laps beside the opponents', the time off the road and caught against walls (each stretch with
-- where it began), and the put-backs.
--
-- The file gives a function that makes the record, given the run, the drivers' common pieces and
-- the driver's name as the result file gives it.

-- Beyond this distance from the route's centre the car is past the road's edge (the widest road
-- is ten units either side).
local OFF_ROAD = 10.5
-- Slower than this over the ground with a pedal held: caught (on a wall, a car, a wreck).
local CAUGHT_SPEED = 1.5
local FREE_SPEED = 3
-- Farther than this in one frame (a slow machine's at full speed is two or three units): put back.
local PUT_BACK_JUMP = 10

return function(run, C, driverName)
    local R = {
        decisions = 0,
        offRoad = 0,
        offRoadLongest = 0,
        offRoadTotal = 0,
        caught = 0,
        caughtLongest = 0,
        caughtTotal = 0,
        -- each stretch caught or off the road: its start in race time, the route piece, its length
        caughtWhere = {},
        offRoadWhere = {},
        putBackWhere = {},
        -- the times of the put-backs: the car's own, and jumps (the race's respawns among them)
        own = {},
        jumps = {},
        laps = {},
        lastRoundMessages = 0,
        lapStart = nil,
        opponents = {},
    }
    local race = run.race

    -- Put back: by the car's own script, which tells "main"; or by the race's respawn, seen as a
    -- move farther in one frame than any car drives in one (the car's own put-back may move it as
    -- far: such a jump within half a second of one of its own is that one).
    local function RecordPutBacks(now, x, y)
        if R.lastX and C.Distance2(x, y, R.lastX, R.lastY) > PUT_BACK_JUMP * PUT_BACK_JUMP then
            table.insert(R.jumps, now)
        end
        while race.putBacks > table.getn(R.own) do
            table.insert(R.own, now)
            -- Where: the race time, the piece it was caught at and the piece it was set down on.
            local from = R.recordPiece or 0
            table.insert(R.putBackWhere, string.format("%.1f:%d>%d", now - race.startTime, from,
                C.NearestPiece(x, y, nil)))
        end
        R.lastX, R.lastY = x, y
    end

    -- One more frame of a stretch off the road ("offRoad") or caught ("caught"): its length, the
    -- total and the longest, and where a new one began.
    local function Extend(name, now, dt, i)
        local where = R[name .. "Where"]
        if R[name] == 0 then
            table.insert(where, { t = now - race.startTime, piece = i, seconds = 0 })
        end
        R[name] = R[name] + dt
        R[name .. "Total"] = R[name .. "Total"] + dt
        R[name .. "Longest"] = math.max(R[name .. "Longest"], R[name])
        where[table.getn(where)].seconds = R[name]
    end

    local function RecordOffRoad(now, dt, x, y, i)
        if C.OffCentre(x, y, i) > OFF_ROAD then
            Extend("offRoad", now, dt, i)
        else
            R.offRoad = 0
        end
    end

    local function RecordCaught(now, dt, speed, i)
        local pedal = C.keys.accelerate or C.keys.brake
        if pedal and speed < CAUGHT_SPEED then
            Extend("caught", now, dt, i)
        elseif speed > FREE_SPEED or not pedal then
            R.caught = 0
        end
    end

    -- The player's laps: a round message ends one, the finish the last.
    local function RecordLaps(now)
        if not R.lapStart then
            R.lapStart = race.startTime
        end
        -- (the lap's message and the last lap's may come a frame or two apart: one lap)
        if race.roundMessages > R.lastRoundMessages then
            R.lastRoundMessages = race.roundMessages
            if now - R.lapStart > 5 then
                table.insert(R.laps, now - R.lapStart)
                R.lapStart = now
            end
        end
    end

    -- Each opponent's progress round the route, for its lap times.
    local function RecordOpponents(now)
        local count = C.RouteCount()
        for n = 0, run.game.opponents - 1 do
            local o = R.opponents[n + 1]
            if not o then
                o = { progress = 0, piece = nil, laps = {}, lapStart = race.startTime }
                R.opponents[n + 1] = o
            end
            local ox, oy = GetEnemySplinePosition(n)
            if ox and (ox ~= 0 or oy ~= 0) then
                local p = C.NearestPiece(ox, oy, o.piece)
                if o.piece then
                    -- The race runs against the pieces' order.
                    local step = o.piece - p
                    if step > count / 2 then
                        step = step - count
                    elseif step < -count / 2 then
                        step = step + count
                    end
                    o.progress = o.progress + step
                    if o.progress >= count and table.getn(o.laps) < run.game.rounds then
                        o.progress = o.progress - count
                        table.insert(o.laps, now - o.lapStart)
                        o.lapStart = now
                    end
                end
                o.piece = p
            end
        end
    end

    -- Each frame: how far off the road and whether caught; each opponent's progress round the
    -- route.
    function R.Record(now, dt)
        local x, y = GetPlayerPosition()
        if not x then
            return
        end
        local speed = (GetPlayerSpeed() or 0) * C.WORLD_RATE
        RecordPutBacks(now, x, y)
        local i = C.NearestPiece(x, y, R.recordPiece)
        R.recordPiece = i
        RecordOffRoad(now, dt, x, y, i)
        RecordCaught(now, dt, speed, i)
        RecordLaps(now)
        RecordOpponents(now)
    end

    local function Seconds(list)
        local parts = {}
        for _, t in ipairs(list) do
            table.insert(parts, string.format("%.2f", t))
        end
        return table.concat(parts, ",")
    end

    -- The laps driven, the one under way at the finish counted when the car took a place.
    local function Laps()
        local laps = R.laps
        if race.placeText ~= "" and table.getn(laps) < run.game.rounds and race.finishTime > 0 then
            laps = {}
            for _, t in ipairs(R.laps) do
                table.insert(laps, t)
            end
            table.insert(laps, race.finishTime - R.lapStart)
        end
        return laps
    end

    -- Where each stretch caught or off the road began: "time:piece:seconds", race time.
    local function Stretches(list)
        local parts = {}
        for _, e in ipairs(list) do
            table.insert(parts, string.format("%.1f:%d:%.2f", e.t, e.piece, e.seconds))
        end
        return table.concat(parts, ",")
    end

    -- Each put-back's time: the car's own and the jumps that were none of them.
    local function PutBackTimes()
        local times = {}
        for _, t in ipairs(R.own) do
            table.insert(times, t)
        end
        for _, t in ipairs(R.jumps) do
            local ours = false
            for _, o in ipairs(R.own) do
                if math.abs(o - t) < 0.5 then
                    ours = true
                end
            end
            if not ours then
                table.insert(times, t)
            end
        end
        table.sort(times)
        return times
    end

    -- The count of put-backs in each round.
    local function ByRound(times, laps)
        local byRound, lapEnd, round = {}, race.startTime, 1
        for r = 1, math.max(table.getn(laps), 1) do
            byRound[r] = 0
        end
        for _, t in ipairs(times) do
            while laps[round] and t > lapEnd + laps[round] and laps[round + 1] do
                lapEnd = lapEnd + laps[round]
                round = round + 1
            end
            byRound[round] = (byRound[round] or 0) + 1
        end
        return byRound
    end

    function R.Write(file)
        file:write("driver=" .. driverName .. "\n")
        file:write(string.format("decisions=%d\n", R.decisions))
        local raced = (race.finishTime > 0 and race.finishTime or GetFullTime()) - race.startTime
        file:write(string.format("race_seconds=%.2f\n", raced))
        local laps = Laps()
        file:write("laps=" .. Seconds(laps) .. "\n")
        for n, o in ipairs(R.opponents) do
            file:write(string.format("opponent%d_laps=%s\n", n, Seconds(o.laps)))
        end
        file:write(string.format("off_road_seconds=%.2f\n", R.offRoadTotal))
        file:write(string.format("off_road_longest=%.2f\n", R.offRoadLongest))
        file:write(string.format("caught_episodes=%d\n", table.getn(R.caughtWhere)))
        file:write(string.format("caught_seconds=%.2f\n", R.caughtTotal))
        file:write(string.format("caught_longest=%.2f\n", R.caughtLongest))
        file:write(string.format("respawns_left=%d\n", GetRespawnCounts() or -1))
        file:write("caught_where=" .. Stretches(R.caughtWhere) .. "\n")
        file:write("off_road_where=" .. Stretches(R.offRoadWhere) .. "\n")
        file:write("put_back_where=" .. table.concat(R.putBackWhere, ",") .. "\n")
        local times = PutBackTimes()
        file:write(string.format("put_backs=%d\n", table.getn(times)))
        file:write("put_backs_by_round=" .. table.concat(ByRound(times, laps), ",") .. "\n")
    end

    return R
end
