-- The results of a race: the place, the best round time and the record; Enter (the pad's A) or
-- the button goes back to the menu.

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b, c, d, e, f = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
        elseif command == "delete_object" then
            shown = false
        elseif command == "show" and ui then
            -- place, minutes, seconds, hundredths, the place's message key, the key of the reason a
            -- lost race ended (empty otherwise)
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
            -- No record yet (no race finished): dashes rather than a time of nothing.
            local minutes, seconds, hundredths = GetBestTimeAttack()
            if (minutes or 0) + (seconds or 0) + (hundredths or 0) == 0 then
                SetText(ui, "best", "--:--.--")
            else
                SetText(ui, "best", string.format("%02d:%02d.%02d", minutes, seconds, hundredths))
            end
        elseif command == "button" and a == "menu" then
            SendCommandByName("main", "results_done", "")
        elseif command == "menu_up" then
            -- Down on the keys or the pad (the interfaces' menus run the other way round).
            IMenuRight()
        elseif command == "menu_down" then
            IMenuLeft()
        elseif command == "standart_action" and a == "enter" and b == "1" and shown then
            -- Only while the results show: Enter (or the pad's A, which also fires) in a race
            -- must not end it.
            SendCommandByName("main", "results_done", "")
        end
    end
    if ui and shown then
        UpdateInterface(ui)
    end
    Update()
end
