-- The main menu: race (with the light or the heavy car), options, save, load (from a chosen slot)
-- and quit. "main" sends "message" with a text key and a value to tell what saving or loading did.

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local car = "runner"

local function ShowCar()
    SetTextString(ui, "car", "car_" .. car)
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
            ShowCar()
        elseif command == "delete_object" then
            shown = false
        elseif command == "menu_up" then
            -- Down on the keys or the pad (the interfaces' menus run the other way round).
            IMenuRight()
        elseif command == "menu_down" then
            IMenuLeft()
        elseif command == "car" and (a == "runner" or a == "hauler") then
            -- the career's car, after a load
            car = a
            if ui then
                ShowCar()
            end
        elseif command == "message" and ui then
            SetText(ui, "message", string.format("%s %s", GetTextString(a or ""), b or ""))
        elseif command == "button" then
            if ui then
                SetText(ui, "message", "")
            end
            if a == "race" then
                SendCommandByName("main", "choose_car", car)
                SendCommandByName("main", "start_race", "")
            elseif a == "car" then
                car = car == "runner" and "hauler" or "runner"
                ShowCar()
                SendCommandByName("main", "choose_car", car)
            elseif a == "options" then
                SendCommandByName("main", "open_options", "")
            elseif a == "save" then
                SendCommandByName("main", "save_game", "")
            elseif a == "load" then
                SendCommandByName("main", "open_saves", "")
            elseif a == "quit" then
                SendCommandByName("main", "quit", "")
            end
        end
    end
    if ui and shown then
        UpdateInterface(ui)
    end
    Update()
end
