-- The save slots: each of the three slot buttons shows the profile saved there, or that it is
-- free; choosing one asks "main" to load that career, which answers "message" when the slot is
-- empty. "back" closes the panel.

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local SLOTS = 3

local function ShowSlots()
    local count, names = GetSaves()
    for i = 1, SLOTS do
        local name = (names and i <= (count or 0)) and names[i] or ""
        if name == "" then
            name = GetTextString("menu_slot_free")
        end
        SetText(ui, "slot" .. i .. "_text", string.format("%s %d: %s", GetTextString("menu_slot"), i, name))
    end
    SetText(ui, "message", "")
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
            ShowSlots()
        elseif command == "delete_object" then
            shown = false
        elseif command == "button" then
            if a == "slot1" or a == "slot2" or a == "slot3" then
                SendCommandByName("main", "load_slot", string.sub(a, 5))
            elseif a == "back" then
                SendCommandByName("main", "close_saves", "")
            end
        elseif command == "menu_up" then
            -- Down on the keys or the pad (the interfaces' menus run the other way round).
            IMenuRight()
        elseif command == "menu_down" then
            IMenuLeft()
        elseif command == "message" and ui then
            -- a text key and the slot it speaks of
            SetText(ui, "message", string.format("%s %s", GetTextString(a or ""), b or ""))
        end
    end
    if ui and shown then
        UpdateInterface(ui)
    end
    Update()
end
