#pragma once
// The engine's side of the demo's scripts in a bare Lua state (kxtest::LuaHarness), for the tests
// that run them: the command router's queues, and the scripts as coroutines, each in an
// environment of its own, resumed a turn each in the order they started, as the engine runs them
// once a frame.

namespace demoscripts {

constexpr const char* kScriptsAndCommands = R"(
    -- Commands: each script's queue, filled by name.
    queues, current = {}, {}
    function Post(name, command, params)
        local entry = { command }
        for field in string.gmatch((params or "") .. ",", "([^,]*),") do table.insert(entry, field) end
        queues[name] = queues[name] or {}
        table.insert(queues[name], entry)
    end
    function SendCommandByName(name, command, params) Post(name, command, params) end
    function SetNextCommand(object)
        current[object] = table.remove(queues[object] or {}, 1)
        return current[object] ~= nil
    end
    function GetCurrentCommand(object) return current[object][1] end
    function GetCurrentParams(object)
        local c = current[object]
        return c[2], c[3], c[4], c[5], c[6], c[7]
    end

    local scripts, order = {}, {}
    function Start(name, path)
        local chunk = assert(loadfile(path))
        setfenv(chunk, setmetatable({ globalObject = name }, { __index = _G }))
        scripts[name] = coroutine.create(chunk)
        table.insert(order, name)
    end
    function ResumeScripts()
        for _, name in ipairs(order) do
            local ok, e = coroutine.resume(scripts[name])
            assert(ok, e)
        end
    end
)";

} // namespace demoscripts
