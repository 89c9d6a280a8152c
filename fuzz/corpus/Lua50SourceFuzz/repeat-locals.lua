local x = 3
repeat
  local x = 1
  local function f() repeat local y = x until y end
until x
