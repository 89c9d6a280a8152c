-- The level's route as the scripts read it: the centres of its pieces in "next" order (the race
-- runs the other way round), and distances to the line through them. A script takes it with
-- dofile, which returns this table.

local Route = {}

-- The piece centres, { x, y } each, in "next" order; empty before a level is loaded.
function Route.Read()
    local route = {}
    local fx, fy = GetSplineLinePoint(0)
    if not fx then
        return route
    end
    route[1] = { fx, fy }
    for n = 1, 5000 do
        local x, y = GetSplineLinePoint(n)
        if not x or (x == fx and y == fy) then
            break
        end
        route[n + 1] = { x, y }
    end
    return route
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
