-- The options: sound and music volume, and the keys and pad controls of the actions. A key or a
-- pad control is assigned by choosing the action and pressing it; the bindings are written to
-- "Actions.cfg" and read back.

local ui = nil
-- Drawn only while shown: "add_object" comes on every activation, "delete_object" on every
-- deactivation, and the script goes on running in between.
local shown = false
local ACTIONS = { "accelerate", "brake", "left", "right", "nitro", "fire", "next_weapon", "prev_weapon", "camera", "pause" }
local chosen = 1
local waitingForKey = false

local function ShowVolumes()
    SetText(ui, "sound", string.format("%d", math.floor(GetSoundVolume() * 100 + 0.5)))
    SetText(ui, "music", string.format("%d", math.floor(GetMusicVolume() * 100 + 0.5)))
end

-- The key and the pad controls an action has now: the bindings come as key texts, action texts
-- and pad control names in one order.
local function CurrentKey(action)
    local count, keys, names, pads = GetActionNames()
    if not count or not keys or not names then
        return "", ""
    end
    for i = 1, count do
        if names[i] == "action_" .. action then
            return keys[i] or "", (pads and pads[i]) or ""
        end
    end
    return "", ""
end

-- The chosen action and, beside it, the key and the pad controls that drive it.
local function ShowAction()
    SetTextString(ui, "action", "action_" .. ACTIONS[chosen])
    local key, pad = CurrentKey(ACTIONS[chosen])
    if waitingForKey then
        SetTextString(ui, "key", "press_key")
    else
        SetText(ui, "key", key)
    end
    SetText(ui, "pad", pad)
end

local function Step(get, set, delta)
    local v = get() + delta
    if v < 0 then v = 0 end
    if v > 1 then v = 1 end
    set(v)
    ShowVolumes()
end

-- Actions are found by their text key, the second field of "Actions.cfg".
local function Assign(action, key)
    SetAction("action_" .. action, key)
    UpdateActions()
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local a, b = GetCurrentParams(globalObject)
        if command == "add_object" then
            ui = StringToPointer(a)
            shown = true
            ShowVolumes()
            ShowAction()
        elseif command == "delete_object" then
            shown = false
        elseif command == "button" then
            if a == "sound_up" then Step(GetSoundVolume, SetSoundVolume, 0.1)
            elseif a == "sound_down" then Step(GetSoundVolume, SetSoundVolume, -0.1)
            elseif a == "music_up" then Step(GetMusicVolume, SetMusicVolume, 0.1)
            elseif a == "music_down" then Step(GetMusicVolume, SetMusicVolume, -0.1)
            elseif a == "next_action" then
                chosen = math.mod(chosen, 10) + 1
                ShowAction()
            elseif a == "assign" then
                waitingForKey = true
                SetAssignKey()
                SetTextString(ui, "key", "press_key")
            elseif a == "back" then
                SaveActions()
                SendCommandByName("main", "close_options", "")
            end
        elseif command == "menu_up" then
            -- Down on the keys or the pad (the interfaces' menus run the other way round).
            IMenuRight()
        elseif command == "menu_down" then
            IMenuLeft()
        elseif command == "key_assign" and waitingForKey then
            -- A key, or a pad control by its name ("Pad A"): either is assigned the same way.
            waitingForKey = false
            Assign(ACTIONS[chosen], a)
            ShowAction()
        elseif command == "autoplay_assign" then
            -- The same key again: the bindings go through the file and back unchanged.
            Assign(a, b)
        end
    end
    if ui and shown then
        UpdateInterface(ui)
    end
    Update()
end
