/*
 * Answers ray and sphere queries against the level's static tree, the human racer and the active
 * movable objects. CastLevelRay is the shared ray core. It walks the level tree only when
 * g_quadlevels is zero, and it tests the human and the active objects only when IsRayNearRacer
 * passes. CrossPlayerRay leaves the human out; RayTest includes it.
 */
#include <cmath>

#include "Framework/PSettings.h"
#include "World/Level/PLevel.h"

namespace {

// Half the side of the square around the human racer within which a ray tests the movable
// objects: they only live near the player.
constexpr float kNearRacer = 30.0f;

} // namespace

// A separating-axis test in XY between the ray segment, taken as its midpoint with half-length h,
// and the square of half side kNearRacer around the racer. Example: origin (0,0), direction (1,0),
// distance 100, racer at (120,10): 70 ≤ 80, 10 ≤ 30 and 10 ≤ 30, so the test passes.
bool CPLevel::IsRayNearRacer(const SPRayPick& pick, const D3DXVECTOR3& racer) {
    const float h = pick.distance / 2.0f;
    const D3DXVECTOR3 middle = pick.origin + pick.direction * h;
    const D3DXVECTOR3 d = racer - middle;
    const float ax = std::fabs(pick.direction.x);
    const float ay = std::fabs(pick.direction.y);
    return std::fabs(d.x) <= ax * h + kNearRacer && std::fabs(d.y) <= ay * h + kNearRacer &&
           std::fabs(d.x * pick.direction.y - d.y * pick.direction.x) <= kNearRacer * (ax + ay);
}

namespace {

bool CastLevelRay(CPLevel& level, SPRayPick& pick, bool includeHuman) {
    bool hit = false;
    if (g_quadlevels == 0 && level.Track().levelTree) hit = level.Track().levelTree->RayWalk(pick);
    if (CPGameObject* human = level.Racers().humanRacer.Get();
        human && CPLevel::IsRayNearRacer(pick, human->GetPosition())) {
        if (includeHuman && human->RayPick(pick)) hit = true;
        for (const CPSmartPtr<CPGameObject>& object : level.Track().activeObjects)
            if (object && object->RayPick(pick)) hit = true;
    }
    // hitPoint is recomputed from whatever distance the picks leave, also when nothing is hit.
    pick.hitPoint = pick.origin + pick.direction * pick.distance;
    return hit;
}

} // namespace

bool CPLevel::CrossPlayerRay(SPRayPick& pick) { return CastLevelRay(*this, pick, false); }

bool CPLevel::RayTest(SPRayPick& pick) { return CastLevelRay(*this, pick, true); }

void CPLevel::RayQuery(const D3DXVECTOR3& point, float radius, std::vector<CPSmartPtr<CPGameObject>>& out) {
    if (g_quadlevels == 0 && m_track.levelTree) m_track.levelTree->CollectInSphere(point, radius, out);
    CPGameObject* human = m_racers.humanRacer.Get();
    if (!human) return;
    if (human->GetPickBounds().IsWithinDistance(point, radius)) out.push_back(m_racers.humanRacer);
    const D3DXVECTOR3& p = human->GetPosition();
    // Active objects are tested only when the human lies inside the kNearRacer square widened by
    // the radius.
    if (!(std::fabs(p.x - point.x) < radius + kNearRacer && std::fabs(p.y - point.y) < radius + kNearRacer)) return;
    for (const CPSmartPtr<CPGameObject>& object : m_track.activeObjects)
        if (object && object->GetPickBounds().IsWithinDistance(point, radius)) out.push_back(object);
}

bool CPLevel::HitsAnyRacer(SPRayPick& pick) {
    for (const CPSmartPtr<CPPlayer>& racer : m_racers.opponents)
        if (racer && racer->RayPick(pick)) return true;
    return m_racers.player && m_racers.player->RayPick(pick);
}
