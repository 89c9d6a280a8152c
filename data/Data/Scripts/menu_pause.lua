-- The pause menu: resume, options, leave the race (for its results). The dimming covers the whole
-- window, whatever its shape.

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
            local width, height = GetScreenResolution()
            SetWindowPosition2(ui, "dim", 0, 0)
            SetWindowSize(ui, "dim", width, height)
            UpdateInterfaceBuffers(ui)
        elseif command == "delete_object" then
            shown = false
        elseif command == "button" then
            if a == "resume" then
                SendCommandByName("main", "resume", "")
            elseif a == "options" then
                SendCommandByName("main", "open_options", "")
            elseif a == "leave" then
                SendCommandByName("main", "leave_race", "")
            end
        elseif command == "menu_up" then
            -- Down on the keys or the pad (the interfaces' menus run the other way round).
            IMenuRight()
        elseif command == "menu_down" then
            IMenuLeft()
        elseif command == "autoplay_options" then
            SendCommandByName("main", "open_options", "")
        end
    end
    if ui and shown then
        UpdateInterface(ui)
    end
    Update()
end
