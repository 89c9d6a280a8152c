local s = [[open [[inner]] never closed
