--[[ a [[ b ]] c
error("x")
