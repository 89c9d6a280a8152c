local s = [[a [[b]] c]] --[[ x [[ y ]] z ]]
Report(s)
