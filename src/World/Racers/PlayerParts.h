#pragma once
// The racer with its parts open, for tests and tools that arrange or inspect one part at a time.
// The game reads the parts through CPPlayer's const readers and changes them through the racer's
// operations. Each part is reached from a racer, a pointer or a counted handle to one.

#include "World/Racers/PPlayer.h"

struct CPPlayerParts {
    static CPPlayer::SPRacerIdentity& Identity(CPPlayer& racer) { return racer.m_identity; }
    static const CPPlayer::SPRacerIdentity& Identity(const CPPlayer& racer) { return racer.m_identity; }
    static CPPlayer::SPRacerIdentity& Identity(CPPlayer* racer) { return racer->m_identity; }
    static const CPPlayer::SPRacerIdentity& Identity(const CPPlayer* racer) { return racer->m_identity; }
    static CPPlayer::SPRacerIdentity& Identity(const CPSmartPtr<CPPlayer>& racer) { return racer->m_identity; }

    static CPPlayer::SPRacerDriving& Driving(CPPlayer& racer) { return racer.m_driving; }
    static const CPPlayer::SPRacerDriving& Driving(const CPPlayer& racer) { return racer.m_driving; }
    static CPPlayer::SPRacerDriving& Driving(CPPlayer* racer) { return racer->m_driving; }
    static const CPPlayer::SPRacerDriving& Driving(const CPPlayer* racer) { return racer->m_driving; }
    static CPPlayer::SPRacerDriving& Driving(const CPSmartPtr<CPPlayer>& racer) { return racer->m_driving; }

    static CPPlayer::SPRacerWeapons& Weapons(CPPlayer& racer) { return racer.m_weapons; }
    static const CPPlayer::SPRacerWeapons& Weapons(const CPPlayer& racer) { return racer.m_weapons; }
    static CPPlayer::SPRacerWeapons& Weapons(CPPlayer* racer) { return racer->m_weapons; }
    static const CPPlayer::SPRacerWeapons& Weapons(const CPPlayer* racer) { return racer->m_weapons; }
    static CPPlayer::SPRacerWeapons& Weapons(const CPSmartPtr<CPPlayer>& racer) { return racer->m_weapons; }

    static CPPlayer::SPRacerCondition& Condition(CPPlayer& racer) { return racer.m_condition; }
    static const CPPlayer::SPRacerCondition& Condition(const CPPlayer& racer) { return racer.m_condition; }
    static CPPlayer::SPRacerCondition& Condition(CPPlayer* racer) { return racer->m_condition; }
    static const CPPlayer::SPRacerCondition& Condition(const CPPlayer* racer) { return racer->m_condition; }
    static CPPlayer::SPRacerCondition& Condition(const CPSmartPtr<CPPlayer>& racer) { return racer->m_condition; }

    static CPPlayer::SPRacerRecovery& Recovery(CPPlayer& racer) { return racer.m_recovery; }
    static const CPPlayer::SPRacerRecovery& Recovery(const CPPlayer& racer) { return racer.m_recovery; }
    static CPPlayer::SPRacerRecovery& Recovery(CPPlayer* racer) { return racer->m_recovery; }
    static const CPPlayer::SPRacerRecovery& Recovery(const CPPlayer* racer) { return racer->m_recovery; }
    static CPPlayer::SPRacerRecovery& Recovery(const CPSmartPtr<CPPlayer>& racer) { return racer->m_recovery; }

    static CPPlayer::SPRacerStanding& Standing(CPPlayer& racer) { return racer.m_standing; }
    static const CPPlayer::SPRacerStanding& Standing(const CPPlayer& racer) { return racer.m_standing; }
    static CPPlayer::SPRacerStanding& Standing(CPPlayer* racer) { return racer->m_standing; }
    static const CPPlayer::SPRacerStanding& Standing(const CPPlayer* racer) { return racer->m_standing; }
    static CPPlayer::SPRacerStanding& Standing(const CPSmartPtr<CPPlayer>& racer) { return racer->m_standing; }
    // The ground shadow object that PrepareForRace loads.
    static CPSmartPtr<CPGameObject>& Shadow(CPPlayer& racer) { return racer.m_shadow; }
    static CPSmartPtr<CPGameObject>& Shadow(const CPSmartPtr<CPPlayer>& racer) { return racer->m_shadow; }
};
