local s = 0
for k, v in {1, 2} do s = s + v end
for k in pairs({a = 1}) do end
for i = 1, 3 do for k, v in f(function() for x in y do end end), 2 do end end
for k, v in ("")["(for)"](t) do end
