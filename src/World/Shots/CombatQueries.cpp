/*
 * Wraps the level's ray and sphere queries for combat code, reaching the level through its
 * instance, so that with no level nothing is hit or near. The shot test and blast query widen the
 * level's answer: opponents with collision on come next, then live enemies in the scene. The shot
 * test passes one pick record through every test, so the record ends with the nearest hit. Damage
 * goes to the object first, then to the racer that owns it.
 */
#include "World/Shots/CombatQueries.h"

#include "Scene/PGameObject.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Shots/PEnemy.h"

bool CombatRayTest(SPRayPick& pick) {
    CPLevel* level = CPLevel::GetInstance();
    return level && level->RayTest(pick);
}

void CombatRayQuery(const D3DXVECTOR3& point, float radius, std::vector<CPSmartPtr<CPGameObject>>& out) {
    if (CPLevel* level = CPLevel::GetInstance()) level->RayQuery(point, radius, out);
}

bool CombatHitsAnyRacer(SPRayPick& pick) {
    CPLevel* level = CPLevel::GetInstance();
    return level && level->HitsAnyRacer(pick);
}

namespace {

// The racer the object is part of: itself or an ancestor; null when none is.
CPPlayer* RacerOf(CPGameObject* object) {
    // Walks up the parent chain, so a hit on a car part resolves to the racer above it.
    for (CPGameObject* at = object; at; at = at->GetParentPointer())
        if (auto* racer = dynamic_cast<CPPlayer*>(at)) return racer;
    return nullptr;
}

} // namespace

bool CombatShotTest(SPRayPick& pick) {
    bool hit = CombatRayTest(pick);
    CPLevel* level = CPLevel::GetInstance();
    if (level) {
        // Each racer in turn: every pick shortens the ray, so the nearest one stays.
        for (const CPSmartPtr<CPPlayer>& racer : level->Racers().opponents)
            if (racer && racer->IsCollision() && racer->RayPick(pick)) hit = true;
    }
    // Enemies get only what is left of the ray after the racers.
    for (CPGameObject* enemy : LiveEnemyObjects())
        if (enemy && enemy->IsInScene() && enemy->RayPick(pick)) hit = true;
    // Set even on a miss; it is then the end of the caller's full ray.
    pick.hitPoint = pick.origin + pick.direction * pick.distance;
    return hit;
}

void CombatBlastQuery(const D3DXVECTOR3& point, float radius, std::vector<CPSmartPtr<CPGameObject>>& out) {
    CombatRayQuery(point, radius, out);
    if (CPLevel* level = CPLevel::GetInstance()) {
        // Opponents only; the human racer is not added here.
        for (const CPSmartPtr<CPPlayer>& racer : level->Racers().opponents)
            if (racer && racer->IsCollision() && racer->GetPickBounds().IsWithinDistance(point, radius))
                out.push_back(CPSmartPtr<CPGameObject>(racer.Get()));
    }
    for (CPGameObject* enemy : LiveEnemyObjects())
        if (enemy && enemy->IsInScene() && enemy->GetPickBounds().IsWithinDistance(point, radius))
            out.push_back(CPSmartPtr<CPGameObject>(enemy));
}

void CombatDamage(CPGameObject* object, const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount) {
    if (!object) return;
    // The handle keeps the object while its script and its enemy record react.
    const CPSmartPtr<CPGameObject> held(object);
    object->NotifyDamage(point, direction, amount, false, false);
    // A part of a racer's car also counts as a hit on that racer.
    if (CPPlayer* racer = RacerOf(object)) racer->TakeHit(amount);
}
