# Read by ctest after the discovered tests: a race watched to its finish in
# real time.
set_tests_properties(Looks.TracksideResultsBoardStandsBelowTheTicker PROPERTIES TIMEOUT 480)
