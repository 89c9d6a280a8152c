-- The main menu: race (with the light or the heavy car, at the chosen difficulty), options, save,
-- load (from a chosen slot) and quit. "main" sends "message" with a text key and a value to tell what
-- saving or loading did, and "level" with the text key of the difficulty in play.

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local car = "runner"
local level = "level_easy"

local function ShowCar()
    SetTextString(ui, "car", "car_" .. car)
end

local function ShowLevel()
    SetTextString(ui, "level", level)
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
            ShowCar()
            ShowLevel()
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
        elseif command == "level" and a and a ~= "" then
            -- the difficulty in play, after its button or at the start
            level = a
            if ui then
                ShowLevel()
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
            elseif a == "level" then
                SendCommandByName("main", "next_level", "")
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
