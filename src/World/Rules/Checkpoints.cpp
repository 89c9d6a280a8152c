// Checkpoints, laps and places: the two measures a race is run against. Checkpoints are passed
// one after another by the human and refill the checkpoint timer; laps are counted on the route's
// pieces for every racer, and the first three to finish take the podium.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Framework/CommandRouter.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Scene/PGameObject.h"
#include "Sound/NAudio.h"
#include "World/Car/PCar.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Route/PSpline.h"

namespace {

constexpr float kPi = 3.1415927f;
// Opponents from this list position on are not measured.
constexpr int kMeasuredOpponents = 11;
// The racer flag of a racer outside the lap measure.
constexpr int kUnmeasuredFlag = 8;
constexpr float kCheckpointNitro = 60.0f;

float DistanceSquared(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3LengthSq(&d);
}

float DistanceSquaredXY(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The racer's nearest piece: the last one at most as far as the nearest seen so far, within
// squared distance 100000; -1 when none is that near.
int NearestPiece(const std::vector<CPLine*>& lines, const D3DXVECTOR3& point) {
    int best = -1;
    float bestDistance = 100000.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i]) continue;
        const float d = DistanceSquaredXY(point, lines[i]->centre);
        if (d <= bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Pieces passed from p to n; a jump of 15 or more across the route's seam counts the short way.
int PieceDifference(int n, int p, int pieces) {
    int d = n - p;
    const int m = pieces - 1;
    if (d <= -15) d += m;
    if (d >= 15) d -= m;
    return d;
}

void TakePlace(std::array<int, 3>& podium, int racer) {
    if (std::find(podium.begin(), podium.end(), racer) != podium.end()) return;
    for (int& place : podium)
        if (place == -1) {
            place = racer;
            return;
        }
}

void SetChildVisible(const CPGameObject& object, const char* name, bool visible) {
    if (CPSmartPtr<CPGameObject> child = object.FindObject(name)) child->SetVisible(visible);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The player's place.

void CPLevel::UpdatePlayerPlace() {
    CPGameData* data = GetGameData();
    // The place the human held when the race ended is the one it keeps: the opponents lapping on
    // behind the results do not take it away.
    if (!data || m_clock.raceOver) return;
    // Every record is made as before, but only the opponents of this race stand among the
    // places: a record nobody drives would otherwise rank as a racer, and a human behind it (just
    // behind the start line, or turned round) would read one place more than there are racers.
    // Each opponent ahead counts, rivals level with each other included (rivals just over the
    // line together stand on one key); a rival that has finished is ahead of a human who has not,
    // and of one who finished after it. A rival level with the human (on the same piece of the
    // same lap) keeps the standing it had against the human: a place changes hands when one of
    // them draws ahead, and the other rivals count as they stand.
    const auto finishedAs = [this](int racer) {
        const auto it = std::find(m_racers.podium.begin(), m_racers.podium.end(), racer);
        return it == m_racers.podium.end() ? -1 : static_cast<int>(it - m_racers.podium.begin());
    };
    const long long human = static_cast<long long>(data->playerLap.currentLap) * data->playerLap.progressKey;
    const int humanFinished = finishedAs(kHumanPodiumIndex);
    const int racing = static_cast<int>(m_racers.opponents.size());
    int ahead = 0;
    char key[16];
    for (int k = 0; k <= 10; ++k) {
        std::snprintf(key, sizeof key, "%d", k);
        const SPLapRecord& record = data->racerLaps[key];
        if (k >= racing) continue;
        bool& aheadOfRival = m_racers.aheadOfRival[static_cast<std::size_t>(k)];
        const int finished = finishedAs(k);
        if (finished >= 0 || humanFinished >= 0) {
            aheadOfRival = finished < 0 || (humanFinished >= 0 && humanFinished < finished);
        } else {
            const long long rival = static_cast<long long>(record.currentLap) * record.progressKey;
            if (rival != human) aheadOfRival = rival < human;
        }
        if (!aheadOfRival) ++ahead;
    }
    m_racers.playerPlace = ahead + 1;
}

// ---------------------------------------------------------------------------------------------
// Laps.

void CPLevel::OnLap() {
    CPGameData* data = GetGameData();
    if (!data || !m_racers.humanRacer || m_route.routeLines.empty()) return;
    const int pieces = static_cast<int>(m_route.routeLines.size());
    SPLapRecord& lap = data->playerLap;
    const D3DXVECTOR3 position = m_racers.humanRacer->GetPosition();

    // After the race's end the computer drives the human's car on; nothing of that is the
    // player's: no progress, no lap, no place. The opponents are still measured. A first place
    // that a negative place to finish lets run on is no end: the player drives on and it counts.
    if (m_clock.raceOver) {
        MeasureOpponentLaps();
        return;
    }
    const int n = NearestPiece(m_route.routeLines, position);
    if (n >= 0 && n != m_route.playerRouteIndex) {
        const int d = PieceDifference(n, m_route.playerRouteIndex, pieces);
        m_route.playerRouteSteps += d;
        lap.progressKey += d;
        m_route.playerRouteIndex = n;
    }
    if (n >= 0 && n == m_route.startRouteIndex && m_route.playerRouteSteps >= pieces - 20) {
        const D3DXVECTOR3 v = m_route.startLineCentre - position;
        D3DXVECTOR3 along = m_route.startLineSpan;
        const float span = D3DXVec3Length(&along);
        // Without both start posts the span is zero and the whole start piece is the line.
        if (span > 0.0f) along /= span;
        const D3DXVECTOR3 flat(v.x, v.y, 0.0f);
        D3DXVECTOR3 cross;
        D3DXVec3Cross(&cross, &along, &flat);
        if (D3DXVec3Length(&cross) <= 2.0f) {
            const int current = std::max(lap.currentLap, 1);
            if (static_cast<int>(lap.lapTimes.size()) < current)
                lap.lapTimes.resize(static_cast<std::size_t>(current), 0.0f);
            lap.currentLap = current + 1;
            if (static_cast<int>(lap.lapTimes.size()) < lap.currentLap)
                lap.lapTimes.resize(static_cast<std::size_t>(lap.currentLap), 0.0f);
            lap.lapTimes[static_cast<std::size_t>(lap.currentLap - 1)] = 0.0f;
            m_route.playerRouteSteps = 0;
            lap.progressKey = (pieces - 1) * (lap.currentLap - 1);
            if (data->roundCount < lap.currentLap)
                TakePlace(m_racers.podium, kHumanPodiumIndex);
            else if (data->roundCount == lap.currentLap)
                RouteCommandByName("game_interface", "show_message", "posledniy_krug!");
            else
                RouteCommandByName("game_interface", "show_message", "krug_proiden!");
        }
    }
    if (n >= 0 && n == m_route.startRouteIndex && m_route.playerRouteSteps < 70 && lap.currentLap == 1)
        lap.progressKey = 0;

    MeasureOpponentLaps();
}

void CPLevel::MeasureOpponentLaps() {
    CPGameData* data = GetGameData();
    if (!data) return;
    const int pieces = static_cast<int>(m_route.routeLines.size());
    // A route of fewer than 100 pieces would otherwise count a lap for a racer standing on the
    // start piece; half the route must be behind it at least.
    const int lapThreshold = std::max(pieces - 50, pieces / 2);
    const std::size_t measured = std::min({m_racers.opponents.size(), static_cast<std::size_t>(kMeasuredOpponents),
                                           m_route.opponentLineIndex.size(), m_route.opponentProgress.size()});
    char key[16];
    for (std::size_t i = 0; i < measured; ++i) {
        const CPPlayer* racer = m_racers.opponents[i].Get();
        if (!racer || (racer->Identity().flags & kUnmeasuredFlag) != 0) continue;
        std::snprintf(key, sizeof key, "%d", static_cast<int>(i));
        SPLapRecord& record = data->racerLaps[key];
        const int n = NearestPiece(m_route.routeLines, racer->GetPosition());
        if (n < 0) continue;
        if (n != m_route.opponentLineIndex[i]) {
            const int d = PieceDifference(n, m_route.opponentLineIndex[i], pieces);
            m_route.opponentProgress[i] += d;
            record.progressKey += d;
            m_route.opponentLineIndex[i] = n;
        }
        if (n == m_route.startRouteIndex && m_route.opponentProgress[i] >= lapThreshold) {
            record.currentLap += 1;
            record.progressKey = (pieces - 1) * (record.currentLap - 1);
            if (record.currentLap > data->roundCount) TakePlace(m_racers.podium, static_cast<int>(i));
            m_route.opponentProgress[i] = 0;
        }
        if (n == m_route.startRouteIndex && record.currentLap == 1 && record.progressKey < 70) record.progressKey = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Checkpoints.

void CPLevel::ShowFlagB(const SPCheckpoint& checkpoint, bool visible) {
    if (checkpoint.flag1) SetChildVisible(*checkpoint.flag1, "flag_b", visible);
    if (checkpoint.flag2) SetChildVisible(*checkpoint.flag2, "flag_b", visible);
}

bool CPLevel::IsInCheckpointGate(const CPGameObject& checkpoint) const {
    if (!m_racers.humanRacer) return false;
    const D3DXVECTOR3& centre = checkpoint.GetPosition();
    const CPBoundingBox& box = checkpoint.GetVisibleBounds();
    float r2 = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 p((corner & 1) ? box.maximum.x : box.minimum.x, (corner & 2) ? box.maximum.y : box.minimum.y,
                            (corner & 4) ? box.maximum.z : box.minimum.z);
        r2 = std::max(r2, DistanceSquaredXY(p, centre));
    }
    if (const CPCar* car = m_racers.humanRacer->GetCar()) {
        const int wheels = std::min(4, car->GetWheelCount());
        for (int i = 0; i < wheels; ++i)
            if (DistanceSquaredXY(car->GetContactPoint(i), centre) < r2) return true;
    }
    return DistanceSquaredXY(m_racers.humanRacer->GetPosition(), centre) < r2;
}

void CPLevel::UpdateCheckpoint(int index, bool& passedThisFrame) {
    CPGameData* data = GetGameData();
    const int count = static_cast<int>(m_checkpoints.checkpoints.size());
    SPCheckpoint& checkpoint = m_checkpoints.checkpoints[static_cast<std::size_t>(index)];
    if (!checkpoint.object) return;
    const D3DXVECTOR3 position = checkpoint.object->GetPosition();
    const float d2 = DistanceSquared(position, m_racers.humanRacer->GetPosition());

    if (!passedThisFrame && d2 < 100.0f && checkpoint.object->IsVisible() && !m_clock.raceOver &&
        IsInCheckpointGate(*checkpoint.object)) {
        if (CPCar* car = m_racers.humanRacer->GetCar()) {
            if (car->GetNitroMeter() == 100.0f && m_clock.cooldownTimer == 0.0f) {
                if (CNAudio* audio = CNAudio::GetInstance()) audio->PlaySound("fast", false);
                m_clock.cooldownTimer = 2.0f;
            }
            car->AddNitro(kCheckpointNitro);
        }
        checkpoint.object->SetVisible(false);
        m_checkpoints.nextCheckpoint += 1;
        if (m_route.centrePath) m_route.centrePath->GetDistanceAtPoint(position, m_checkpoints.markerPhase, 4.0f);
        // A finish index outside the list never completes a round: its finish never shows.
        const bool finishInList =
            m_checkpoints.finishCheckpointIndex == 0 ||
            (m_checkpoints.finishCheckpointIndex > 0 && m_checkpoints.finishCheckpointIndex < count);
        const int n = m_checkpoints.finishCheckpointIndex != 0 ? m_checkpoints.finishCheckpointIndex + 1 : count;
        if (m_checkpoints.nextCheckpoint > count - 1)
            m_checkpoints.nextCheckpoint = 0;
        else if (finishInList && m_checkpoints.nextCheckpoint > n / 2 && m_checkpoints.finishObject)
            m_checkpoints.finishObject->SetVisible(true);
        PlaceCheckpointMarker();
        const int passed = m_checkpoints.nextCheckpoint == 0 ? count - 1 : m_checkpoints.nextCheckpoint - 1;
        ShowFlagB(m_checkpoints.checkpoints[static_cast<std::size_t>(passed)], false);

        if (!m_clock.singleMode) {
            const int tenths = static_cast<int>(m_checkpoints.checkpointTimer * 10.0f);
            const std::string bonus = data ? data->GetText("bonus_time") : std::string();
            char text[160];
            std::snprintf(text, sizeof text, "time,%s,%f", bonus.c_str(),
                          static_cast<double>(static_cast<float>(tenths) * 0.1f));
            if (m_checkpoints.checkpointTimer > 0.0f) RouteCommandByName("game_interface", "bonus_points", text);
            m_checkpoints.checkpointTimer = checkpoint.timeBonus;
            const int round = data ? data->playerLap.currentLap : 1;
            if (!(round == 3 && index == count - 1)) {
                std::snprintf(text, sizeof text, "checkpoint!,%d", m_checkpoints.announcedCheckpoint != -1 ? 1 : 0);
                RouteCommandByName("game_interface", "checkpoint", text);
            }
            if (!data || !data->helperFlags[3]) RouteCommandByName("helper", "helper_in", "4");
        }
        m_checkpoints.announcedCheckpoint = index;
        passedThisFrame = true;
        if (m_checkpoints.finishCheckpointIndex != 0 && m_checkpoints.finishCheckpointIndex == index) {
            TakePlace(m_racers.podium, kHumanPodiumIndex);
            if (data) data->playerLap.currentLap += 1;
        }
    }

    for (std::size_t j = 0; j < m_racers.opponents.size(); ++j) {
        CPPlayer* racer = m_racers.opponents[j].Get();
        if (!racer || racer->Standing().lastCheckpoint == index) continue;
        if (DistanceSquared(racer->GetPosition(), position) >= 25.0f) continue;
        if (CPCar* car = racer->GetCar()) car->AddNitro(kCheckpointNitro);
        racer->SetLastCheckpoint(index);
        if (m_checkpoints.finishCheckpointIndex != 0 && m_checkpoints.finishCheckpointIndex == index)
            TakePlace(m_racers.podium, static_cast<int>(j));
    }
}

void CPLevel::AdvanceCheckpointMarker(float dt) {
    if (m_checkpoints.nextCheckpoint < 0 ||
        m_checkpoints.nextCheckpoint >= static_cast<int>(m_checkpoints.checkpoints.size()))
        return;
    const SPCheckpoint& next = m_checkpoints.checkpoints[static_cast<std::size_t>(m_checkpoints.nextCheckpoint)];
    if (!next.object || next.object->IsVisible()) return;
    m_checkpoints.markerPhase +=
        std::min(dt, 0.05f) * (m_racers.playerSpeed * 2.5f + 5.0f) * (m_route.reversed ? 1.0f : -1.0f);
    PlaceCheckpointMarker();
}

void CPLevel::SetCheckpointMarkerLook(bool boosted) {
    if (!m_checkpoints.checkpointAndFireModel) return;
    m_checkpoints.checkpointAndFireModel->SetVisible(true);
    SetChildVisible(*m_checkpoints.checkpointAndFireModel, "checkered_a", boosted);
    SetChildVisible(*m_checkpoints.checkpointAndFireModel, "glarefront", boosted);
    SetChildVisible(*m_checkpoints.checkpointAndFireModel, "checkered", !boosted);
}

void CPLevel::PlaceCheckpointMarker() {
    if (!m_checkpoints.checkpointAndFireModel || !m_route.centrePath) return;
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 t(0.0f, -1.0f, 0.0f);
    m_route.centrePath->GetPointAtDistance(m_checkpoints.markerPhase, p, t);
    // Moves the physics body and the further levels of detail as well.
    m_checkpoints.checkpointAndFireModel->SetPosition(p);
    SetCheckpointMarkerLook(m_checkpoints.nitroCharged ||
                            (m_racers.humanRacer && m_racers.humanRacer->Driving().superNitroTime > 0.0f));

    D3DXVECTOR3 flat(t.x, t.y, 0.0f);
    const float length = D3DXVec3Length(&flat);
    if (length > 0.0f) flat /= length;
    float a = std::acos(std::clamp(-flat.x, -1.0f, 1.0f));
    if (-flat.y < 0.0f) a = -a;
    if (!m_route.reversed) a += kPi;
    D3DXQUATERNION q;
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXQuaternionRotationAxis(&q, &up, a);
    m_checkpoints.checkpointAndFireModel->SetRotation(q);
    m_checkpoints.checkpointAndFireModel->UpdateTransform();

    if (m_checkpoints.nextCheckpoint < 0 ||
        m_checkpoints.nextCheckpoint >= static_cast<int>(m_checkpoints.checkpoints.size()))
        return;
    const SPCheckpoint& next = m_checkpoints.checkpoints[static_cast<std::size_t>(m_checkpoints.nextCheckpoint)];
    if (!next.object || DistanceSquared(p, next.object->GetPosition()) >= 9.0f) return;
    m_checkpoints.checkpointAndFireModel->SetVisible(false);
    m_checkpoints.nitroCharged = false;
    next.object->SetVisible(true);
    ShowFlagB(next, true);
}

void CPLevel::RevealFirstCheckpoint() {
    if (m_checkpoints.checkpoints.empty() || !m_checkpoints.checkpoints.front().object) return;
    m_checkpoints.checkpoints.front().object->SetVisible(true);
    ShowFlagB(m_checkpoints.checkpoints.front(), true);
}
