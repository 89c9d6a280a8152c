-- The race's weapon panel: weapon, ammunition, mine, super-weapon and equipment icons, the
-- engine-overheat gauge, kills and money, and the time: the checkpoint clock while one runs. The
-- race world says when they change.

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local overheat = false

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
        elseif command == "delete_object" then
            shown = false
        elseif not ui then
            -- nothing to draw on yet
        elseif command == "init_game_interface" then
            InitGameInterface(ui)
            UpdateGameInterface(ui)
        elseif command == "update_game_interface" then
            UpdateGameInterface(ui)
        elseif command == "engine_temp" then
            overheat = a == "1"
            SetWindowVisible(ui, "overheat_warning", overheat)
            UpdateInterfaceBuffers(ui)
        elseif command == "set_money" or command == "change_money" then
            SetText(ui, "money", a or "0")
        end
    end
    if ui then
        UpdateTime(ui)
        -- Once a checkpoint is passed its clock runs, and the race is lost when it runs out: the
        -- panel's time is that clock then, the one a player has to beat.
        local m, sec, h = GetCheckpointTime()
        if (m or 0) + (sec or 0) + (h or 0) > 0 then
            SetText(ui, "time", string.format("%02d:%02d", m, sec))
            UpdateInterfaceBuffers(ui)
        end
        if shown then
            UpdateInterface(ui)
        end
    end
    Update()
end
