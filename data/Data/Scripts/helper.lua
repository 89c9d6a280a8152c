-- The hints: the race world asks for hint n ("helper_in"); each is shown once a career, for a
-- few seconds, on its panel.

local Label = dofile("Data/Scripts/label.lua")

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local shownTime = 0

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
        elseif command == "delete_object" then
            shown = false
        elseif command == "helper_in" and ui then
            local n = tonumber(a) or 0
            if n >= 1 and n <= 10 and not IsHelperOn(n) then
                SetHelperOn(n)
                Label.Show(ui, "hint", "hint_panel", "hint" .. n, true)
                shownTime = 4
            end
        end
    end
    if ui then
        if shownTime > 0 then
            shownTime = shownTime - GetDeltaTime()
            if shownTime <= 0 then
                Label.Hide(ui, "hint", "hint_panel")
            end
        end
        if shown then
            UpdateInterface(ui)
        end
    end
    Update()
end
