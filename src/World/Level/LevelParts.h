#pragma once
// The level with its parts open, for tests and tools that arrange or inspect one part at a
// time. The game reads the parts through CPLevel's const readers and changes them through the
// level's operations. Each part is reached from a level, a pointer or a unique pointer to one.

#include "World/Level/PLevel.h"
#include "World/PartsAccess.h"

struct CPLevelParts {
    static auto& Racers(auto&& level) { return partsaccess::Behind<CPLevel>(level).m_racers; }
    static auto& Route(auto&& level) { return partsaccess::Behind<CPLevel>(level).m_route; }
    static auto& Checkpoints(auto&& level) { return partsaccess::Behind<CPLevel>(level).m_checkpoints; }
    static auto& Clock(auto&& level) { return partsaccess::Behind<CPLevel>(level).m_clock; }
    static auto& Cameras(auto&& level) { return partsaccess::Behind<CPLevel>(level).m_cameras; }
    static auto& Map(auto&& level) { return partsaccess::Behind<CPLevel>(level).m_map; }
    static auto& Track(auto&& level) { return partsaccess::Behind<CPLevel>(level).m_track; }
};
