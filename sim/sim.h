// Bikes and race simulation: what the world, the shell and the editor call.
#pragma once

#include <cstdint>

// The simulation's components have their own public headers: sim/bike.h
// (models, bike records, setup, placement), sim/shape.h (sphere-set shapes)
// and sim/col.h (contact geometry, contact joints, the terrain pass).
// sim/race.h: the race tick and the bike step (engine, clutch and gearbox,
// rider control, crashes); sim/gate.h: timing gates, laps and lap times;
// sim/lines.h: the racing-line store and its files; sim/ap.h: the computer
// riders (line chains and plans, following, the driver, line recording);
// sim/rider.h: the rider's pose and bike drawing.
