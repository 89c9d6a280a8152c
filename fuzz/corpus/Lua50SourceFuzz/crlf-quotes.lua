local s = [[
line [[x]]
]]
-- [[ not long
local q = "[[" .. [=[ ]] ]=] .. "\
"
