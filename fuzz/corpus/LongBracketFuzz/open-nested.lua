x = [[open [[inner]] ]=] ]==]
