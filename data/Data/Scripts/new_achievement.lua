-- Achievements: a first place ("firstplace") and the ones the race world unlocks by name
-- ("unlock") are kept in the career and announced for a few seconds. The race world sends
-- "win_wo_respawn" at a career's first respawn, in the middle of a race: from then on that win is
-- out of reach, so it is no news to announce. The announcement stands on its panel.

local Label = dofile("Data/Scripts/label.lua")

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local shownTime = 0

local function Announce(name)
    if ui then
        Label.Show(ui, "achievement", "achievement_panel", "ach_" .. name, true)
        shownTime = 3
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
        elseif command == "delete_object" then
            shown = false
        elseif command == "firstplace" then
            Announce("firstplace")
        elseif command == "unlock" and a ~= "win_wo_respawn" then
            Announce(a or "")
        end
    end
    if ui then
        if shownTime > 0 then
            shownTime = shownTime - GetDeltaTime()
            if shownTime <= 0 then
                Label.Hide(ui, "achievement", "achievement_panel")
            end
        end
        if shown then
            UpdateInterface(ui)
        end
    end
    Update()
end
