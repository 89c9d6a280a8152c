-- The level's route as the scripts read it: the centres of its pieces in "next" order (the race
-- runs the other way round), distances to the line through them, and the piece some way on. A script takes it with
-- dofile, which returns this table.

local Route = {}

-- The piece centres, { x, y, z } each, in "next" order; empty before a level is loaded.
function Route.Read()
    local route = {}
    local fx, fy, fz = GetSplineLinePoint(0)
    if not fx then
        return route
    end
    route[1] = { fx, fy, fz or 0 }
    for n = 1, 5000 do
        local x, y, z = GetSplineLinePoint(n)
        if not x or (x == fx and y == fy) then
            break
        end
        route[n + 1] = { x, y, z or 0 }
    end
    return route
end

-- The index of the piece whose centre lies nearest (x, y).
function Route.Nearest(route, x, y)
    local best, bestD = 1, nil
    for i = 1, table.getn(route) do
        local dx, dy = route[i][1] - x, route[i][2] - y
        local d = dx * dx + dy * dy
        if not bestD or d < bestD then
            best, bestD = i, d
        end
    end
    return best
end

-- The index of the piece about `distance` on from piece i in the race's order (against the
-- pieces' own), and the race's direction there as a unit vector.
function Route.Ahead(route, i, distance)
    local count = table.getn(route)
    local covered = 0
    for step = 1, count do
        if covered >= distance then
            break
        end
        local j = math.mod(i - 2 + count, count) + 1
        local dx, dy = route[j][1] - route[i][1], route[j][2] - route[i][2]
        covered = covered + math.sqrt(dx * dx + dy * dy)
        i = j
    end
    local j = math.mod(i - 2 + count, count) + 1
    local dx, dy = route[j][1] - route[i][1], route[j][2] - route[i][2]
    local length = math.sqrt(dx * dx + dy * dy)
    if length > 0 then
        dx, dy = dx / length, dy / length
    end
    return i, dx, dy
end

-- The distance from (x, y) to the stretch from piece i to the next one (the last piece's stretch
-- closes the ring).
function Route.StretchDistance(route, x, y, i)
    local count = table.getn(route)
    local a = route[math.mod(i - 1 + count, count) + 1]
    local b = route[math.mod(i + count, count) + 1]
    local ex, ey = b[1] - a[1], b[2] - a[2]
    local length2 = ex * ex + ey * ey
    local t = 0
    if length2 > 0 then
        t = math.max(0, math.min(1, ((x - a[1]) * ex + (y - a[2]) * ey) / length2))
    end
    local dx, dy = a[1] + ex * t - x, a[2] + ey * t - y
    return math.sqrt(dx * dx + dy * dy)
end

return Route
