local t = {n = 3, 3, 1, 2}
table.sort(t) table.insert(t, 1, 0) table.remove(t) table.setn(t, 2)
local s = table.concat(t, ",") .. table.getn(t) .. unpack(t)
collectgarbage(gcinfo() + 10) collectgarbage(0)
local g = string.gsub("abc", "%w", function(c) if c == "b" then return nil end return true end)
LUA_PATH = "?;?.lua;Data/Scripts/?.lua" pcall(require, "fuzz") pcall(require, "/x") pcall(require, "../x")
table.foreachi(t, function() end)
Update()
