-- The results of a race: the place, the race's time, its best lap and the track's record; Enter
-- (the pad's A) or the button goes back to the menu.
--
-- Only a press made while the results show leaves them. The pad's A fires in the race and chooses
-- in the menus: a shot fired as the race ends, held on or let go once the results show, must not
-- take them away unseen. Enter or A counts when it goes down here; letting it go presses the
-- focused "Continue" (the pointer may rest on it) whenever it went down, so that release counts
-- for nothing. A click of the pointer counts.

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false

-- A time as the results print it, or dashes for none.
local function Time(minutes, seconds, hundredths)
    if (minutes or 0) + (seconds or 0) + (hundredths or 0) == 0 then
        return "--:--.--"
    end
    return string.format("%02d:%02d.%02d", minutes, seconds, hundredths)
end

while true do
    -- Enter or A let go in this frame's commands: a "button" among them is its release.
    local enterUp = false
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b, c, d, e, f = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
        elseif command == "delete_object" then
            shown = false
        elseif command == "show" and ui then
            -- place, minutes, seconds, hundredths (the race's time), the place's message key, the
            -- key of the reason a lost race ended (empty otherwise)
            local place = tonumber(a) or 0
            if e and e ~= "" then
                SetTextString(ui, "place", e)
            else
                SetText(ui, "place", string.format("%d", place))
            end
            SetText(ui, "time", string.format("%02d:%02d.%02d", tonumber(b) or 0, tonumber(c) or 0, tonumber(d) or 0))
            if f and f ~= "" then
                SetTextString(ui, "reason", f)
            else
                SetText(ui, "reason", "")
            end
            -- This race's best lap finished before its end, and the track's record, which may be
            -- another race's, in another car (no lap finished, no record yet: dashes).
            SetText(ui, "lap", Time(GetTimeBest()))
            SetText(ui, "best", Time(GetBestTimeAttack()))
        elseif command == "button" and a == "menu" then
            if not enterUp then
                SendCommandByName("main", "results_done", "")
            end
        elseif command == "menu_up" then
            -- Down on the keys or the pad (the interfaces' menus run the other way round).
            IMenuRight()
        elseif command == "menu_down" then
            IMenuLeft()
        elseif command == "standart_action" and a == "enter" then
            if b == "1" and shown then
                SendCommandByName("main", "results_done", "")
            elseif b == "0" then
                enterUp = true
            end
        end
    end
    if ui and shown then
        UpdateInterface(ui)
    end
    Update()
end
