#pragma once
// The racer with its parts open, for tests and tools that arrange or inspect one part at a time.
// The game reads the parts through CPPlayer's const readers and changes them through the racer's
// operations. Each part is reached from a racer, a pointer or a counted handle to one.

#include "World/PartsAccess.h"
#include "World/Racers/PPlayer.h"

struct CPPlayerParts {
    static auto& Identity(auto&& racer) { return partsaccess::Behind<CPPlayer>(racer).m_identity; }
    static auto& Driving(auto&& racer) { return partsaccess::Behind<CPPlayer>(racer).m_driving; }
    static auto& Weapons(auto&& racer) { return partsaccess::Behind<CPPlayer>(racer).m_weapons; }
    static auto& Condition(auto&& racer) { return partsaccess::Behind<CPPlayer>(racer).m_condition; }
    static auto& Recovery(auto&& racer) { return partsaccess::Behind<CPPlayer>(racer).m_recovery; }
    static auto& Standing(auto&& racer) { return partsaccess::Behind<CPPlayer>(racer).m_standing; }
    // The ground shadow object that PrepareForRace loads.
    static auto& Shadow(auto&& racer) { return partsaccess::Behind<CPPlayer>(racer).m_shadow; }
};
