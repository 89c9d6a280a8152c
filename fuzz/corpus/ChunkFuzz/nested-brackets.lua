local s = [[a [[b]] c]] --[[ x [[ y ]] z ]]
local t = [[x[[[y]]]] .. [==[ ]] [[ ]==] --[=[ ]] ]=]
local q = "[[" .. ']]' -- [[ line
local u = [[
[[
]]
]]
Report = Report or print
local ok, e = pcall(loadstring, "return [[1 [[2]] 3]]")
Update()
