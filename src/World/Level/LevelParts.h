#pragma once
// The level with its parts open, for tests and tools that arrange or inspect one part at a
// time. The game reads the parts through CPLevel's const readers and changes them through the
// level's operations. Each part is reached from a level, a pointer or a unique pointer to one.

#include <memory>

#include "World/Level/PLevel.h"

struct CPLevelParts {
    static CPLevel::SPLevelRacers& Racers(CPLevel& level) { return level.m_racers; }
    static const CPLevel::SPLevelRacers& Racers(const CPLevel& level) { return level.m_racers; }
    static CPLevel::SPLevelRacers& Racers(CPLevel* level) { return level->m_racers; }
    static const CPLevel::SPLevelRacers& Racers(const CPLevel* level) { return level->m_racers; }
    static CPLevel::SPLevelRacers& Racers(const std::unique_ptr<CPLevel>& level) { return level->m_racers; }

    static CPLevel::SPRouteProgress& Route(CPLevel& level) { return level.m_route; }
    static const CPLevel::SPRouteProgress& Route(const CPLevel& level) { return level.m_route; }
    static CPLevel::SPRouteProgress& Route(CPLevel* level) { return level->m_route; }
    static const CPLevel::SPRouteProgress& Route(const CPLevel* level) { return level->m_route; }
    static CPLevel::SPRouteProgress& Route(const std::unique_ptr<CPLevel>& level) { return level->m_route; }

    static CPLevel::SPLevelCheckpoints& Checkpoints(CPLevel& level) { return level.m_checkpoints; }
    static const CPLevel::SPLevelCheckpoints& Checkpoints(const CPLevel& level) { return level.m_checkpoints; }
    static CPLevel::SPLevelCheckpoints& Checkpoints(CPLevel* level) { return level->m_checkpoints; }
    static const CPLevel::SPLevelCheckpoints& Checkpoints(const CPLevel* level) { return level->m_checkpoints; }
    static CPLevel::SPLevelCheckpoints& Checkpoints(const std::unique_ptr<CPLevel>& level) {
        return level->m_checkpoints;
    }

    static CPLevel::SPRaceClock& Clock(CPLevel& level) { return level.m_clock; }
    static const CPLevel::SPRaceClock& Clock(const CPLevel& level) { return level.m_clock; }
    static CPLevel::SPRaceClock& Clock(CPLevel* level) { return level->m_clock; }
    static const CPLevel::SPRaceClock& Clock(const CPLevel* level) { return level->m_clock; }
    static CPLevel::SPRaceClock& Clock(const std::unique_ptr<CPLevel>& level) { return level->m_clock; }

    static CPLevel::SPLevelCameras& Cameras(CPLevel& level) { return level.m_cameras; }
    static const CPLevel::SPLevelCameras& Cameras(const CPLevel& level) { return level.m_cameras; }
    static CPLevel::SPLevelCameras& Cameras(CPLevel* level) { return level->m_cameras; }
    static const CPLevel::SPLevelCameras& Cameras(const CPLevel* level) { return level->m_cameras; }
    static CPLevel::SPLevelCameras& Cameras(const std::unique_ptr<CPLevel>& level) { return level->m_cameras; }

    static CPLevel::SPLevelMiniMap& Map(CPLevel& level) { return level.m_map; }
    static const CPLevel::SPLevelMiniMap& Map(const CPLevel& level) { return level.m_map; }
    static CPLevel::SPLevelMiniMap& Map(CPLevel* level) { return level->m_map; }
    static const CPLevel::SPLevelMiniMap& Map(const CPLevel* level) { return level->m_map; }
    static CPLevel::SPLevelMiniMap& Map(const std::unique_ptr<CPLevel>& level) { return level->m_map; }

    static CPLevel::SPLevelTrack& Track(CPLevel& level) { return level.m_track; }
    static const CPLevel::SPLevelTrack& Track(const CPLevel& level) { return level.m_track; }
    static CPLevel::SPLevelTrack& Track(CPLevel* level) { return level->m_track; }
    static const CPLevel::SPLevelTrack& Track(const CPLevel* level) { return level->m_track; }
    static CPLevel::SPLevelTrack& Track(const std::unique_ptr<CPLevel>& level) { return level->m_track; }
};
