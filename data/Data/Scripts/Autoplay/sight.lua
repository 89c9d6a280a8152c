-- What the screen shows, and nothing more, for the screen newcomer: Sight() is the only place
-- that reads the world, and gives what the screen shows of it; the newcomer decides on that table
-- alone. Positions are in the car's frame as the screen shows it: f ahead of the car, r to the
-- right on the screen (anticlockwise seen from above), in world units.
--
-- The file gives a function that makes the sight, given the run and the drivers' common pieces.

-- The road is ROAD_HALF units either side of its route line.
local ROAD_HALF = 10
-- The road surface is looked at every SECTION units along it, at LATERAL_STEP across it, and seen
-- in rows ROW units deep; within a row, samples more than SPAN_GAP apart across are two roads.
local SECTION = 2.5
local LATERAL_STEP = 2.5
local ROW = 3
local SPAN_GAP = 4
-- The mini map: a square of MAP_SIDE layout pixels whose round window shows MAP_RADIUS of its
-- half side; its scale at zoom 1 by the level's map, the zoom following the car's speed.
local MAP_SIDE = 200
local MAP_RADIUS = 0.92

return function(run, C)
    local S = { ROAD_HALF = ROAD_HALF, ROW = ROW, SPAN_GAP = SPAN_GAP }
    local sight = { reach = nil, zoom = 1 }

    -- The view's reach: the "distance" setting the game was started with (its default without one).
    local function ViewReach()
        if sight.reach then
            return sight.reach
        end
        sight.reach = 200
        local file = io.open("config.cfg", "r")
        if file then
            for line in file:lines() do
                local value = string.match(line, "^%s*distance%s*=%s*(%d+)")
                if value then
                    sight.reach = tonumber(value)
                end
            end
            file:close()
        end
        return sight.reach
    end

    -- The map's scale at zoom 1, by the level's map picture.
    local function MapScale()
        local level = GetRealLevelNumber() or 0
        if level == 1 or level == 3 or level == 4 or level == 8 then
            return 0.0875
        elseif level == 7 or level == 9 or level == 10 or level == 12 then
            return 0.07
        end
        return 0.175
    end

    -- Each frame: the map zooms out with the car's speed, slowly, as its own rule has it.
    function S.FollowMapZoom(dt)
        sight.zoom = sight.zoom + (math.max(1, (GetPlayerSpeed() or 0) * 0.2) - sight.zoom) * dt
    end

    -- The race camera: the eye, its unit axes (ahead, across, up) and the tangents of the half
    -- angles of its view.
    local function ViewOf()
        local ex, ey, ez, tx, ty, tz = GetCameraPositions()
        if not ex or not tx then
            return nil
        end
        local fx, fy, fz = tx - ex, ty - ey, tz - ez
        local l = math.sqrt(fx * fx + fy * fy + fz * fz)
        if l == 0 then
            return nil
        end
        fx, fy, fz = fx / l, fy / l, fz / l
        -- across: ahead x up (0, 0, 1)
        local ax, ay = fy, -fx
        local al = math.sqrt(ax * ax + ay * ay)
        if al == 0 then
            return nil
        end
        ax, ay = ax / al, ay / al
        -- up: across x ahead
        local ux, uy, uz = ay * fz, -ax * fz, ax * fy - ay * fx
        local width, height = GetScreenResolution()
        local aspect = (width and height and height > 0) and width / height or 4 / 3
        local vertical = math.tan((GetFov1() or 50) * math.pi / 360)
        return {
            ex = ex, ey = ey, ez = ez,
            fx = fx, fy = fy, fz = fz,
            ax = ax, ay = ay,
            ux = ux, uy = uy, uz = uz,
            tanV = vertical,
            tanH = vertical * aspect,
            reach = ViewReach(),
        }
    end

    -- Whether the point lies inside the view: in front, nearer than the reach and within the angles.
    local function InView(view, x, y, z)
        local vx, vy, vz = x - view.ex, y - view.ey, z - view.ez
        local depth = vx * view.fx + vy * view.fy + vz * view.fz
        if depth < 1 or depth > view.reach then
            return false
        end
        local across = vx * view.ax + vy * view.ay
        local up = vx * view.ux + vy * view.uy + vz * view.uz
        return math.abs(across) <= depth * view.tanH and math.abs(up) <= depth * view.tanV
    end

    -- The road surface in view, row by row ahead of the car: each row's f and the spans { l, r } of
    -- road across it.
    local function RoadInView(view, px, py, hx, hy)
        local rows = {}
        local count = C.RouteCount()
        local near = view.reach + 30
        for i = 1, count do
            local a, b = C.route[i], C.route[math.mod(i, count) + 1]
            if C.Distance2(px, py, a[1], a[2]) < near * near or C.Distance2(px, py, b[1], b[2]) < near * near then
                local ex, ey, ez = b[1] - a[1], b[2] - a[2], b[3] - a[3]
                local length = math.sqrt(ex * ex + ey * ey)
                if length > 0 then
                    local nx, ny = -ey / length, ex / length
                    local steps = math.max(1, math.floor(length / SECTION))
                    for k = 0, steps - 1 do
                        local t = k / steps
                        local cx, cy, cz = a[1] + ex * t, a[2] + ey * t, a[3] + ez * t
                        for side = -ROAD_HALF, ROAD_HALF, LATERAL_STEP do
                            local x, y = cx + nx * side, cy + ny * side
                            if InView(view, x, y, cz) then
                                local dx, dy = x - px, y - py
                                local f = hx * dx + hy * dy
                                if f >= 0 then
                                    local row = math.floor(f / ROW)
                                    rows[row] = rows[row] or {}
                                    table.insert(rows[row], hx * dy - hy * dx)
                                end
                            end
                        end
                    end
                end
            end
        end
        local seen = {}
        for row, across in pairs(rows) do
            table.sort(across)
            local spans = {}
            local from, to = across[1], across[1]
            for n = 2, table.getn(across) do
                if across[n] - to > SPAN_GAP then
                    table.insert(spans, { from, to })
                    from = across[n]
                end
                to = across[n]
            end
            table.insert(spans, { from, to })
            table.insert(seen, { f = (row + 0.5) * ROW, spans = spans })
        end
        table.sort(seen, function(p, q)
            return p.f < q.f
        end)
        return seen
    end

    -- The mini map's route line within the map's round window, at the map's pixels: the line's
    -- points in its own order, each a pixel's centre, in the car's frame.
    local function MapLine(px, py, hx, hy)
        local width, height = GetScreenResolution()
        local scale = (height or 768) / 768
        local extentX, extentY = GetLevelSize()
        local span = math.max(extentX or 0, extentY or 0) * MapScale() * sight.zoom
        local line = {}
        if span <= 0 then
            return line, 0, 0
        end
        -- a pixel of the map in world units, and the window's radius
        local pixel = span / (MAP_SIDE / 2 * scale)
        local radius = MAP_RADIUS * span
        local count = C.RouteCount()
        local lastF, lastR = nil, nil
        for i = 1, count do
            local a, b = C.route[i], C.route[math.mod(i, count) + 1]
            local ex, ey = b[1] - a[1], b[2] - a[2]
            local steps = math.max(1, math.ceil(math.sqrt(ex * ex + ey * ey) / pixel))
            for k = 0, steps - 1 do
                local x, y = a[1] + ex * k / steps - px, a[2] + ey * k / steps - py
                if x * x + y * y <= radius * radius then
                    local f = (math.floor((hx * x + hy * y) / pixel) + 0.5) * pixel
                    local r = (math.floor((hx * y - hy * x) / pixel) + 0.5) * pixel
                    if f ~= lastF or r ~= lastR then
                        table.insert(line, { f = f, r = r })
                        lastF, lastR = f, r
                    end
                end
            end
        end
        return line, radius, pixel
    end

    -- The opponents in view: their map markers (the engine's projection of them onto the map) read
    -- back to places around the car, kept when the view shows them.
    local function OpponentsInView(view, px, py, pz, hx, hy)
        local seen = {}
        local width, height = GetScreenResolution()
        if not width or not height then
            return seen
        end
        local scale = height / 768
        local extentX, extentY = GetLevelSize()
        local span = math.max(extentX or 0, extentY or 0) * MapScale() * sight.zoom
        local yaw = GetCameraZAngle()
        if span <= 0 or not yaw then
            return seen
        end
        local factor = MAP_SIDE / 2 * scale / span
        local cx = (width - 1024 * scale) / 2 + MAP_SIDE / 2 * scale
        local cy = height - MAP_SIDE / 2 * scale
        -- the map turns the world by -(yaw + pi/2); turned back by as much
        local c, s = math.cos(yaw + math.pi / 2), math.sin(yaw + math.pi / 2)
        for n = 0, run.game.opponents - 1 do
            local mx, my = GetAIPosition(tostring(n))
            if mx and (mx ~= 0 or my ~= 0) then
                local qx, qy = (mx - cx) / factor, (my - cy) / factor
                local dx, dy = qx * c - qy * s, qx * s + qy * c
                if InView(view, px + dx, py + dy, pz + 1) then
                    table.insert(seen, { f = hx * dx + hy * dy, r = hx * dy - hy * dx })
                end
            end
        end
        return seen
    end

    -- What the screen shows now: the road in view, the map's route line, the dial (kilometres an
    -- hour as shown) and the opponents in view.
    function S.Sight(now)
        local px, py, pz = GetPlayerPosition()
        local hx, hy = GetPlayerDirection()
        local view = ViewOf()
        local dial = math.floor(math.abs(GetPlayerSpeed() or 0) * C.WORLD_RATE * 3.6)
        local shown = { t = now, dial = dial, road = {}, map = {}, mapRadius = 0, opponents = {} }
        if not px or not hx or not view then
            return shown
        end
        local l = math.sqrt(hx * hx + hy * hy)
        if l == 0 then
            return shown
        end
        hx, hy = hx / l, hy / l
        shown.road = RoadInView(view, px, py, hx, hy)
        shown.map, shown.mapRadius = MapLine(px, py, hx, hy)
        shown.opponents = OpponentsInView(view, px, py, pz or 0, hx, hy)
        return shown
    end

    return S
end
