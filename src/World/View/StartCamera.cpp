/*
 * Flies the start camera before the race, then hands the view to the race camera.
 * UpdateStartSequence runs each frame. While raceTime is under gridLength - 2, it calls
 * UpdateStartCamera, which maps time to a distance along startCameraPath and eases the look
 * direction. For the next two seconds it swings the eye round the human car. In both phases it
 * feeds the race camera's external view. Once, at the start moment, it turns the race camera to
 * the car's heading, ends the external view, sets every racer's race flag and shows the first
 * checkpoint. SmoothPath builds smoothed point lists from Catmull-Rom segments.
 */
#include "World/View/StartCamera.h"

#include <cmath>

#include "Platform/Math/D3DXMath.h"
#include "Scene/PGameObject.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/View/PRaceCamera.h"

namespace {

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The unit vector of v, or the fallback when v has no length.
D3DXVECTOR3 UnitOr(const D3DXVECTOR3& v, const D3DXVECTOR3& fallback) {
    const float length = Length(v);
    return length > 0.0f ? v / length : fallback;
}

D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXQUATERNION& rotation) {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &rotation);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

const D3DXVECTOR3 kUp(0.0f, 0.0f, 1.0f);

} // namespace

// With all four points equal the t, t² and t³ coefficients sum to zero (0; 2-5+4-1; -1+3-3+1), so
// the result is that point.
void CatmullRom(D3DXVECTOR3& out, float t, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                const D3DXVECTOR3& p3) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    out = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                  (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

void SmoothPathSegment(int i, const std::vector<D3DXVECTOR3>& points, std::vector<D3DXVECTOR3>& out) {
    const int n = static_cast<int>(points.size());
    if (n == 0) return;
    // Wraps negative and large indices: with n = 5, at(-1) is points[4] and at(6) is points[1].
    const auto at = [&](int k) -> const D3DXVECTOR3& { return points[static_cast<std::size_t>(((k % n) + n) % n)]; };
    const D3DXVECTOR3& p0 = at(i - 1);
    const D3DXVECTOR3& p1 = at(i);
    const D3DXVECTOR3& p2 = at(i + 1);
    const D3DXVECTOR3& p3 = at(i + 2);
    // Only an empty list receives p1; later segments add just their nine inner points.
    if (out.empty()) out.push_back(p1);
    for (int k = 1; k <= 9; ++k) {
        D3DXVECTOR3 p;
        CatmullRom(p, 0.1f * static_cast<float>(k), p0, p1, p2, p3);
        out.push_back(p);
    }
}

void SmoothPath(const std::vector<D3DXVECTOR3>& points, std::vector<D3DXVECTOR3>& out, bool closed) {
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < n; ++i)
        if (closed || (i != 0 && i != n - 2 && i != n - 1)) SmoothPathSegment(i, points, out);
}

// Turns the car's local -Y into world space. acos of its x gives 0..π, and the sign of y widens
// this to a full turn. Forward (0,-1,0) gives acos(0) = π/2, negated to -π/2, the race camera's
// default targetYaw. The clamp keeps rounding from pushing acos out of range.
float CPLevel::HeadingOf(const CPGameObject* racer) {
    if (!racer) return 0.0f;
    const D3DXVECTOR3 forward = Turned(D3DXVECTOR3(0.0f, -1.0f, 0.0f), racer->GetRotationQuaternion());
    float x = forward.x;
    if (x > 1.0f) x = 1.0f;
    if (x < -1.0f) x = -1.0f;
    const float angle = std::acos(x);
    return forward.y < 0.0f ? -angle : angle;
}

void CPLevel::UpdateStartCamera(float t, D3DXVECTOR3& eye, D3DXVECTOR3& look, float dt) {
    std::vector<D3DXVECTOR3>& p = m_cameras.startCameraPath.points;
    const std::size_t n = p.size();
    // A zero length means not yet summed, so the length is computed on the first call only.
    if (m_cameras.startCameraPath.pathLength == 0.0f)
        for (std::size_t i = 1; i < n; ++i) m_cameras.startCameraPath.pathLength += Length(p[i] - p[i - 1]);
    // The flight lasts gridLength - 2 seconds. With pathLength 300 and gridLength 12, s = 30·t, so
    // at t = 5 the eye is 150 along the path.
    const float flight = m_racers.gridLength - 2.0f;
    const float s =
        flight > 0.0f ? m_cameras.startCameraPath.pathLength / flight * t : m_cameras.startCameraPath.pathLength;

    // The segment that holds the flown distance, walking from the last point to the first. A
    // segment of no length never holds it, so nothing below divides by zero.
    bool found = false;
    D3DXVECTOR3 e(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 c(0.0f, 0.0f, 0.0f);
    float sum = 0.0f;
    // The flight runs from the last point towards the first; segment j goes from p[j] to p[j-1].
    for (std::size_t j = n; j-- > 1;) {
        const D3DXVECTOR3& a = p[j];
        const D3DXVECTOR3& q = p[j - 1];
        const float segment = Length(q - a);
        if (sum <= s && s < sum + segment) {
            const float r = s - sum;
            const D3DXVECTOR3 d = (q - a) / segment;
            e = a + d * r;
            c = d;
            // Looks ahead to the first earlier point more than 2r from q and aims 2r past q in its
            // direction. It keeps the segment direction when no such point exists.
            for (std::size_t k = j - 1; k-- > 0;) {
                const D3DXVECTOR3 ahead = p[k] - q;
                const float distance = Length(ahead);
                if (distance > 2.0f * r) {
                    c = UnitOr(q + ahead / distance * (2.0f * r) - e, d);
                    break;
                }
            }
            found = true;
            break;
        }
        sum += segment;
    }
    // Past the end of the flight (rounding) or without a path: the view stays where it was.
    if (!found) return;

    bool aim = false;
    // In the flight's last two seconds, aims at a point 2 above the human car.
    if (t >= m_racers.gridLength - 4.0f && m_racers.humanRacer) {
        const D3DXVECTOR3 toCar = m_racers.humanRacer->GetPosition() + D3DXVECTOR3(0.0f, 0.0f, 2.0f) - e;
        if (Length(toCar) > 0.0f) {
            m_cameras.startCameraPath.aimDirection = toCar / Length(toCar);
            aim = true;
        }
    }
    eye = e;

    // A zero look vector marks the first frame, which takes the path direction without easing.
    if (look.x == 0.0f && look.y == 0.0f && look.z == 0.0f) {
        look = c;
        return;
    }
    // At dt = 0.02, k = 0.03: the look turns 3% of the way towards c each frame, then is made unit
    // length again.
    const float k = dt * 1.5f;
    look = UnitOr(look + (c - look) * k, c);
    if (aim) {
        const D3DXVECTOR3& target = m_cameras.startCameraPath.aimDirection;
        // The weight grows from 0 at gridLength - 4 to 1 at gridLength - 2, so the flight ends
        // looking at the car; one second in, it is 0.5.
        look = UnitOr(look + (target - look) * ((t - (m_racers.gridLength - 4.0f)) * 0.5f), target);
    }
}

void CPLevel::UpdateStartSequence(float dt) {
    if (!m_cameras.camera) return;
    // A route too short for a flight path gives no flight: the race camera takes over at once.
    const bool flight = !m_cameras.startCameraPath.points.empty();
    if (flight && m_clock.raceTime < m_racers.gridLength) {
        if (m_clock.raceTime < m_racers.gridLength - 2.0f) {
            UpdateStartCamera(m_clock.raceTime, m_cameras.cameraStartPoint, m_cameras.startCameraLook, dt);
        } else if (m_racers.humanRacer) {
            // Set up once, when the flight ends: the offset from a point 3 above the car to the
            // eye.
            if (!m_cameras.startCameraPath.swingStarted) {
                m_cameras.swingCentre = m_racers.humanRacer->GetPosition();
                m_cameras.swingOffset =
                    m_cameras.cameraStartPoint - (m_cameras.swingCentre + D3DXVECTOR3(0.0f, 0.0f, 3.0f));
                m_cameras.startCameraPath.swingDistance = Length(m_cameras.swingOffset);
                const D3DXVECTOR3 rear =
                    Turned(D3DXVECTOR3(0.0f, 1.0f, 0.0f), m_racers.humanRacer->GetRotationQuaternion());
                // An eye right above the car swings out from behind it.
                m_cameras.swingOffset = UnitOr(m_cameras.swingOffset, rear);
                float dot = D3DXVec3Dot(&rear, &m_cameras.swingOffset);
                if (dot > 1.0f) dot = 1.0f;
                if (dot < -1.0f) dot = -1.0f;
                // swingAngle is the angle between the eye offset and the car's rear axis. As u
                // runs 0..2, the offset turns about Z by up to that angle.
                m_cameras.startCameraPath.swingAngle = std::fabs(std::acos(dot));
                m_cameras.startCameraPath.swingStarted = true;
            }
            const float u = m_clock.raceTime - (m_racers.gridLength - 2.0f);
            D3DXMATRIX turn;
            D3DXMatrixRotationZ(&turn, -0.5f * u * m_cameras.startCameraPath.swingAngle);
            D3DXVECTOR3 offset;
            D3DXVec3TransformCoord(&offset, &m_cameras.swingOffset, &turn);
            // Shrinks linearly from swingDistance to 7 at u = 2. A swingDistance of 15 gives 11 at
            // u = 1.
            const float distance =
                m_cameras.startCameraPath.swingDistance + u * (7.0f - m_cameras.startCameraPath.swingDistance) * 0.5f;
            m_cameras.cameraStartPoint = UnitOr(offset, m_cameras.swingOffset) * distance + m_cameras.swingCentre +
                                         D3DXVECTOR3(0.0f, 0.0f, 3.0f);
            m_cameras.startCameraLook =
                m_cameras.swingCentre + D3DXVECTOR3(0.0f, 0.0f, 2.0f) - m_cameras.cameraStartPoint;
        }
        // The external view is drawn with the camera's target field of view, which nothing has
        // given before the start moment: at 0 the projection is degenerate and the whole flight
        // shows black. The flight takes the first chase camera's, unless a script chose one.
        if (!(m_cameras.camera->targetFov > 0.0f)) m_cameras.camera->SetFOV(m_cameras.camera1Fov);
        m_cameras.camera->SetExternalView(true);
        m_cameras.camera->SetExternalVectors(m_cameras.cameraStartPoint,
                                             m_cameras.cameraStartPoint + m_cameras.startCameraLook, kUp);
        return;
    }
    // The start moment, once per race: afterwards an external view is the scripts' camera mode.
    if (m_cameras.startMomentDone || (flight && !m_cameras.camera->IsExternalView())) return;
    m_cameras.startMomentDone = true;
    const float carYaw = HeadingOf(m_racers.humanRacer.Get());
    m_cameras.camera->SetTargetYaw(carYaw);
    m_cameras.camera->yaw = carYaw;
    m_cameras.camera->fov = 0.0f;
    m_cameras.camera->SetFOV(m_cameras.camera1Fov);
    m_cameras.camera->SetExternalView(false);
    // Lets the race camera's Update run its follow step.
    m_cameras.camera->active = true;
    // Every racer takes part in the race from now on.
    if (m_racers.humanRacer) m_racers.humanRacer->SetRaceFlag(true);
    for (const CPSmartPtr<CPPlayer>& opponent : m_racers.opponents)
        if (opponent) opponent->SetRaceFlag(true);
    if (m_checkpoints.checkpoints.empty()) return;
    SPCheckpoint& first = m_checkpoints.checkpoints.front();
    if (first.object) first.object->SetVisible(true);
    // Missing flags, or flags without a "flag_b" child, are skipped.
    for (CPGameObject* flag : {first.flag1.Get(), first.flag2.Get()}) {
        if (!flag) continue;
        if (CPSmartPtr<CPGameObject> cloth = flag->FindObject("flag_b")) cloth->SetVisible(true);
    }
}
