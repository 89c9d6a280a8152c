// The race frame: the level updater's step after the scripts, the computer drivers and the
// physics of a frame. It decides how the race ends, keeps the race clocks, drives every racer
// and computer driver once, moves the race camera and hands the visible level to the renderer.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "Framework/CommandRouter.h"
#include "Framework/PApplication.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Clock.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PQuadTreeNode.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Scene/PGameObject.h"
#include "World/Car/PCar.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PAITask.h"
#include "World/Racers/PPlayer.h"
#include "World/Route/PLevelBranch.h"
#include "World/Route/PSpline.h"
#include "World/Rules/RaceStep.h"
#include "World/View/PMiniMap.h"
#include "World/View/PRaceCamera.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
// Opponents from this list position on are driven only once released, and never measured or
// marked on the map.
constexpr int kMarkedOpponents = 11;
constexpr int kHumanDriverSlot = 11;
// The race clocks take at most this much of a long frame, so they never jump.
constexpr float kLongestClockStep = 0.1f;

// The shared object-step counter and sign of every level.
int s_objectStepCounter = 0;
int s_objectStepSign = -1;

std::function<void(ERaceStep)>& StepObserver() {
    static std::function<void(ERaceStep)> observer;
    return observer;
}

void Step(ERaceStep step) {
    if (StepObserver()) StepObserver()(step);
}

// (0, -1, 0) turned by the object's rotation: the way a car faces.
D3DXVECTOR3 ForwardOf(const CPGameObject& object) {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &object.GetRotationQuaternion());
    const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 f;
    D3DXVec3TransformNormal(&f, &back, &m);
    return f;
}

// The car's speed, negative while the racer does not brake or reverse (a released pedal too).
float SignedSpeed(const CPPlayer& racer) {
    const CPCar* car = racer.GetCar();
    const float speed = car ? car->GetSpeed() : 0.0f;
    return racer.IsThrottleForward() ? -speed : speed;
}

// The renderer's block the level hands its objects to this frame; none without a renderer.
CPSmartPtr<CPRenderBlock> CurrentRenderBlock() {
    CPRender* render = GetRender();
    return render ? render->GetRenderBlock() : CPSmartPtr<CPRenderBlock>();
}

float DistanceSquared(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3LengthSq(&d);
}

} // namespace

void CPLevel::SetRaceStepObserver(std::function<void(ERaceStep step)> observer) {
    StepObserver() = std::move(observer);
}

void CPLevel::ResetSharedObjectStep() {
    s_objectStepCounter = 0;
    s_objectStepSign = -1;
}

// The frame, step by step in the order they run; the step observer sees each one begin.
void CPLevel::Update() {
    if (m_clock.stopped || !m_racers.humanRacer || !m_route.centrePath) return;
    const float dt = g_deltaTime;

    Step(ERaceStep::FetchRenderBlock);
    const CPSmartPtr<CPRenderBlock> block = CurrentRenderBlock();
    Step(ERaceStep::UpdatePlace);
    UpdatePlayerPlace();
    Step(ERaceStep::SwayFlags);
    if (g_rolling != 0) SwayFlags(dt);
    Step(ERaceStep::CountElapsed);
    CountElapsedTime(dt);
    Step(ERaceStep::DecideResult);
    if (!m_clock.resultDecided) DecideResult();
    Step(ERaceStep::CheckpointTimeout);
    UpdateCheckpointTimeout(dt);
    Step(ERaceStep::RaceClock);
    AdvanceRaceClock(dt);
    Step(ERaceStep::TimeTable);
    UpdateTimeTable();
    Step(ERaceStep::ShowcaseClock);
    AdvanceShowcaseClock();
    Step(ERaceStep::TimeOut);
    ReportTimeOut();
    Step(ERaceStep::LevelObjects);
    StepLevelObjects();
    Step(ERaceStep::HumanUpdate);
    m_racers.humanRacer->Update(dt);
    Step(ERaceStep::FeedCamera);
    FollowHuman(dt);
    Step(ERaceStep::DriveOpponents);
    DriveOpponents(dt);
    Step(ERaceStep::HumanHeading);
    HeadHuman();
    Step(ERaceStep::RouteAngle);
    FindRouteAngleAtHuman();
    Step(ERaceStep::Cooldown);
    CoolDown(dt);
    Step(ERaceStep::Checkpoints);
    UpdateCheckpoints();
    Step(ERaceStep::CameraView);
    ChooseCameraView();
    UpdateStartSequence(dt);
    Step(ERaceStep::BlurCentre);
    CentreRadialBlur();
    Step(ERaceStep::CameraUpdate);
    if (m_cameras.camera) m_cameras.camera->Update();
    Step(ERaceStep::MiniMap);
    UpdateMiniMap(block.Get());
    Step(ERaceStep::SortedObjects);
    DrawSortedObjects(block.Get());
    Step(ERaceStep::CheckpointMarker);
    AdvanceCheckpointMarker(dt);
    Step(ERaceStep::FixedObjects);
    HandOverFixedObjects(block.Get());
    Step(ERaceStep::VisibleObjects);
    CPPerspectiveCamera* view = m_cameras.camera ? m_cameras.camera->GetViewCamera().Get() : nullptr;
    HandOverVisibleObjects(block.Get(), view);
    Step(ERaceStep::Opponents);
    DrawOpponentsAndPutBackLostOnes(block.Get(), view);
    Step(ERaceStep::HumanRender);
    m_racers.humanRacer->Render(view, block.Get());
    Step(ERaceStep::HandOver);
    HandOverLevel(block.Get());
    Step(ERaceStep::LightSources);
    // With lens flares off this only empties the registry the sprites fill every frame.
    UpdateLightSources();
    Step(ERaceStep::FrameCounter);
    CountFrame();
}

// ---------------------------------------------------------------------------------------------
// The steps of the frame.

void CPLevel::CountElapsedTime(float dt) { m_clock.elapsedTime += std::min(dt, kLongestClockStep); }

void CPLevel::AdvanceRaceClock(float dt) {
    m_clock.raceTime += std::min(dt, kLongestClockStep);
    m_clock.timeLeft -= dt;
    m_clock.lastTickTime = static_cast<float>(Platform::GetClock().TimeGetTime());
}

void CPLevel::AdvanceShowcaseClock() { m_cameras.showcaseTime += 0.5f * g_deltaTime2; }

// Whatever the race's result: the scripts decide what the time running out means then.
void CPLevel::ReportTimeOut() {
    if (m_clock.timeLeft >= 0.0f || m_clock.levelFailedSent) return;
    m_clock.timeLeft = 0.0f;
    RouteCommandByCategory("main", "level_failed", "");
    m_clock.levelFailedSent = true;
}

// Every third frame, waking and putting to sleep in turn; the counter and the sign are shared by
// every level.
void CPLevel::StepLevelObjects() {
    if (++s_objectStepCounter < 3) return;
    s_objectStepCounter = 0;
    s_objectStepSign = -s_objectStepSign;
    UpdateLevelObjects(s_objectStepSign);
}

void CPLevel::FollowHuman(float dt) {
    const CPCar* car = m_racers.humanRacer->GetCar();
    m_racers.playerSpeed = car ? car->GetSpeed() : 0.0f;
    float velocity[4];
    m_racers.humanRacer->GetVelocity(velocity);
    m_racers.playerMotion = D3DXVECTOR3(velocity[0], velocity[1], velocity[2]);
    FeedRaceCamera(dt);
}

// The way the human faces; after the race a computer driver takes its car on.
void CPLevel::HeadHuman() {
    m_racers.playerHeading = ForwardOf(*m_racers.humanRacer);
    if (!m_clock.raceOver) return;
    AI_Task* drivers = AI_Task::GetInstance();
    if (!drivers) return;
    const float signedSpeed = m_racers.humanRacer->IsThrottleForward() ? -m_racers.playerSpeed : m_racers.playerSpeed;
    drivers->DriveVehicle(kHumanDriverSlot, CPSmartPtr<CPGameObject>(m_racers.humanRacer.Get()), m_racers.playerHeading,
                          signedSpeed, m_racers.humanRacer, m_racers.humanRacer->Identity().cameraMin,
                          m_racers.humanRacer->Identity().cameraMax);
}

void CPLevel::FindRouteAngleAtHuman() {
    float radius = 20.0f;
    m_route.pathAngleAtPlayer =
        m_route.centrePath->FindClosestLine(m_racers.humanRacer->GetPosition(), radius, 1, m_route.playerStartLine, -1);
}

void CPLevel::CoolDown(float dt) { m_clock.cooldownTimer = std::max(m_clock.cooldownTimer - dt, 0.0f); }

void CPLevel::UpdateCheckpoints() {
    m_map.mapCheckpoints.clear();
    bool passedThisFrame = false;
    for (int i = 0; i < static_cast<int>(m_checkpoints.checkpoints.size()); ++i) {
        AddMapCheckpoint(i);
        UpdateCheckpoint(i, passedThisFrame);
    }
}

// The point far ahead of the car, as fractions of the screen.
void CPLevel::CentreRadialBlur() {
    if (!m_cameras.camera || !m_cameras.camera->GetViewCamera() || g_screenWidth <= 0 || g_screenHeight <= 0) return;
    const D3DXVECTOR3 ahead = m_racers.humanRacer->GetPosition() + m_racers.playerHeading * 500.0f;
    const D3DXVECTOR3 screen = m_cameras.camera->GetViewCamera()->ProjectToScreen(ahead);
    // A view without a field of view yet projects to no number: the blur keeps its centre.
    if (std::isfinite(screen.x) && std::isfinite(screen.y)) {
        g_effectFx = screen.x / static_cast<float>(g_screenWidth);
        g_effectFy = screen.y / static_cast<float>(g_screenHeight);
    }
}

void CPLevel::HandOverVisibleObjects(CPRenderBlock* block, CPPerspectiveCamera* view) {
    if (!block || !view) return;
    for (const std::list<CPSmartPtr<CPGameObject>>* objects : {&m_track.activeObjects, &m_track.dormantObjects})
        for (const CPSmartPtr<CPGameObject>& object : *objects) {
            if (!object) continue;
            const CPBoundingBox& box = object->GetVisibleBounds();
            if (view->IsInFrustum(box.minimum, box.maximum)) block->AddObjectTree(object.Get());
        }
}

// A driver that has lost its way is put back while nobody sees it.
void CPLevel::DrawOpponentsAndPutBackLostOnes(CPRenderBlock* block, CPPerspectiveCamera* view) {
    AI_Task* drivers = AI_Task::GetInstance();
    for (std::size_t i = 0; i < m_racers.opponents.size(); ++i) {
        CPPlayer* racer = m_racers.opponents[i].Get();
        if (!racer) continue;
        const bool inView = racer->Render(view, block);
        if (inView) continue;
        const CPCar* car = racer->GetCar();
        if (car && car->IsCrashed()) continue;
        const AI_Vehicle* driver = drivers ? drivers->GetVehicle(static_cast<int>(i)) : nullptr;
        // The signed speed is negative while driving forward: a lost driver out of view is
        // put back whatever its speed, a reversing one only when slow.
        if (driver && driver->headingError >= 0.785398f && SignedSpeed(*racer) < 8.0f) racer->Respawn(true);
    }
}

void CPLevel::CountFrame() {
    if (++m_clock.frameCounter >= static_cast<int>(m_racers.opponents.size())) m_clock.frameCounter = 0;
}

// ---------------------------------------------------------------------------------------------
// The result.

void CPLevel::DecideResult() {
    CPGameData* data = GetGameData();
    const auto isHuman = [](int entry) { return entry == kHumanPodiumIndex; };
    const auto gameOver = [this] {
        RouteCommandByName("jeep", "game_over", "");
        m_clock.raceOver = true;
    };
    if (isHuman(m_racers.podium[0])) {
        if (m_clock.timeMode) {
            SPMissionRecord* record = nullptr;
            float last = 0.0f;
            if (data) {
                const int real = data->realLevelNumber;
                if (real >= 1 && real <= kLevelCount)
                    record = &data->missionRecords[static_cast<std::size_t>(real - 1)];
                const int index = data->playerLap.currentLap - 2;
                if (index >= 0 && index < static_cast<int>(data->playerLap.lapTimes.size()))
                    last = data->playerLap.lapTimes[static_cast<std::size_t>(index)];
            }
            const float best = record ? record->bestTime : 0.0f;
            if (best != 0.0f && !(last < best)) {
                RouteCommandByName("stripes_new", "in", "");
                RouteCommandByName("game_interface", "show_message", "lost!");
            } else {
                if (record) {
                    record->bestTime = last;
                    record->ghostModel = m_racers.playerCarName;
                    // Nothing records a ghost path during a race, so the new record has none.
                    record->ghostSamples.clear();
                }
                RouteCommandByName("game_interface", "show_message", "finish!");
            }
            gameOver();
            m_clock.resultDecided = true;
            RouteCommandByName("stripes_new", "in", "");
        } else {
            RouteCommandByName("game_interface", "place", "1st");
            SPMissionRecord* record = nullptr;
            if (data) {
                const int real = data->realLevelNumber;
                if (real >= 1 && real <= kLevelCount)
                    record = &data->missionRecords[static_cast<std::size_t>(real - 1)];
            }
            if (!record || record->bestPlace != 1) RouteCommandByName("new_achievement", "firstplace", "");
            if (record) record->bestPlace = 1;
            if (m_racers.placeToFinish >= 0) gameOver();
            m_clock.resultDecided = true;
            RouteCommandByName("stripes_new", "in", "");
        }
    } else if (isHuman(m_racers.podium[1]) || isHuman(m_racers.podium[2])) {
        RouteCommandByName("game_interface", "place", isHuman(m_racers.podium[1]) ? "2nd" : "3rd");
        m_clock.resultDecided = true;
        RouteCommandByName("stripes_new", "in", "");
        gameOver();
    }
    const bool allTaken = m_racers.podium[0] >= 0 && m_racers.podium[1] >= 0 && m_racers.podium[2] >= 0;
    if (allTaken && !isHuman(m_racers.podium[0]) && !isHuman(m_racers.podium[1]) && !isHuman(m_racers.podium[2])) {
        RouteCommandByName("stripes_new", "in", "");
        m_clock.resultDecided = true;
        RouteCommandByName("game_interface", "show_message", "lost!");
        gameOver();
    }
}

void CPLevel::UpdateCheckpointTimeout(float dt) {
    const CPGameData* data = GetGameData();
    if (!data || !data->levelStarted || m_checkpoints.announcedCheckpoint == -1 || m_clock.raceOver ||
        m_clock.resultDecided || m_clock.singleMode)
        return;
    m_checkpoints.checkpointTimer -= dt;
    if (m_checkpoints.checkpointTimer > 0.0f) return;
    RouteCommandByName("game_interface", "checkpoint", "timeout!,1");
    RouteCommandByName("stripes_new", "in", "");
    RouteCommandByName("jeep", "game_over", "");
    m_clock.raceOver = true;
    m_checkpoints.checkpointTimer = 0.0f;
    m_clock.resultDecided = true;
}

// ---------------------------------------------------------------------------------------------
// Swaying flags.

bool CPLevel::SwayByRacer(SPFlagMarker& flag, const CPPlayer& racer, bool& changed) {
    const D3DXVECTOR3& a = flag.object->GetPosition();
    const D3DXVECTOR3& b = racer.GetPosition();
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 > 9.0f) return false;
    flag.raised = true;
    const float reach = 3.0f - std::sqrt(d2);
    if (reach > flag.phase) {
        flag.phase = reach;
        changed = true;
        float v[4];
        racer.GetVelocity(v);
        D3DXVECTOR3 velocity(v[0], v[1], v[2]);
        const float length = D3DXVec3Length(&velocity);
        if (length > 0.0f) velocity /= length;
        flag.sway = D3DXVECTOR3(-velocity.y, velocity.x, velocity.z);
    }
    return true;
}

bool CPLevel::SwayByRacers(SPFlagMarker& flag, bool& changed) {
    if (!flag.object || !m_racers.humanRacer) return false;
    if (DistanceSquared(m_racers.humanRacer->GetPosition(), flag.object->GetPosition()) >= 2500.0f) return false;
    bool result = SwayByRacer(flag, *m_racers.humanRacer, changed);
    if (flag.raised) return result;
    for (const CPSmartPtr<CPPlayer>& opponent : m_racers.opponents) {
        if (!opponent) continue;
        result = SwayByRacer(flag, *opponent, changed);
        if (flag.raised) break;
    }
    return result;
}

void CPLevel::SwayFlags(float dt) {
    for (SPFlagMarker& flag : m_track.flagMarkers) {
        if (!flag.object) continue;
        bool changed = false;
        if (!SwayByRacers(flag, changed)) {
            flag.phase -= dt * flag.phase * 10.0f;
            changed = true;
            flag.raised = false;
        }
        if (!changed) continue;
        D3DXQUATERNION q;
        D3DXQuaternionRotationAxis(&q, &flag.sway, std::sin(flag.phase) * kHalfPi);
        for (const CPSmartPtr<CPGameObject>& child : flag.object->GetChildren())
            if (child) child->SetRotation(q);
        // Turns the physics body with the object.
        flag.object->SetRotation(q);
        flag.object->UpdateTransform();
    }
}

// ---------------------------------------------------------------------------------------------
// The drivers.

void CPLevel::DriveOpponents(float dt) {
    AI_Task* drivers = AI_Task::GetInstance();
    const D3DXVECTOR3 human = m_racers.humanRacer->GetPosition();
    PrepareMapProjection();
    m_racers.nearbyOpponents = 0;
    for (std::size_t n = 0; n < m_racers.opponents.size(); ++n) {
        const int i = static_cast<int>(n);
        CPPlayer* racer = m_racers.opponents[n].Get();
        if (!racer) continue;
        if (m_racers.opponentsReleased || i < kMarkedOpponents) {
            if (drivers)
                drivers->DriveVehicle(i, CPSmartPtr<CPGameObject>(racer), ForwardOf(*racer), SignedSpeed(*racer),
                                      m_racers.opponents[n], racer->Identity().cameraMin, racer->Identity().cameraMax);
            racer->Update(dt);
        }
        if (i >= kMarkedOpponents) continue;
        WriteMapMarker(i, *racer);
        if (DistanceSquared(racer->GetPosition(), human) <= 225.0f) ++m_racers.nearbyOpponents;
    }
}

// ---------------------------------------------------------------------------------------------
// Hand-over to the renderer.

void CPLevel::DrawSortedObjects(CPRenderBlock* block) {
    m_track.arrowSortToggle = !m_track.arrowSortToggle;
    CPPerspectiveCamera* view = m_cameras.camera ? m_cameras.camera->GetViewCamera().Get() : nullptr;
    if (m_track.arrowSortToggle) {
        const D3DXVECTOR3 eye = m_cameras.camera ? m_cameras.camera->GetEye() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        for (SPArrowMarker& marker : m_track.arrowMarkers)
            marker.cameraDistance = marker.object ? DistanceSquared(eye, marker.object->GetPosition()) : 0.0f;
        m_track.arrowMarkers.sort(
            [](const SPArrowMarker& a, const SPArrowMarker& b) { return a.cameraDistance > b.cameraDistance; });
    }
    if (!block) return;
    for (const SPArrowMarker& marker : m_track.arrowMarkers) {
        if (!marker.object) continue;
        // A sign outside the view would draw nothing; leaving it out saves its batch.
        if (view) {
            const CPBoundingBox& box = marker.object->GetVisibleBounds();
            if (!view->IsInFrustum(box.minimum, box.maximum)) continue;
        }
        block->AddObjectTree(marker.object.Get());
    }
}

void CPLevel::HandOverFixedObjects(CPRenderBlock* block) {
    if (!block) return;
    if (m_checkpoints.checkpointAndFireModel) block->AddObjectTree(m_checkpoints.checkpointAndFireModel.Get());
    if (m_checkpoints.finishObject) block->AddObjectTree(m_checkpoints.finishObject.Get());
    // The terrain is hidden so that the scene walk and the rays pass it by, and the block drops
    // hidden objects: it is drawn only from here, so its mesh goes over directly.
    if (g_plane != 0.0f && m_track.terrain)
        if (IPRenderable* land = m_track.terrain->GetRenderable()) block->AddRenderable(land);
}

void CPLevel::HandOverLevel(CPRenderBlock* block) {
    CPPerspectiveCamera* view = m_cameras.camera ? m_cameras.camera->GetViewCamera().Get() : nullptr;
    if (!view) return;
    if (g_quadlevels != 0) {
        if (m_track.quadTree) m_track.quadTree->CollectVisible(view);
    } else if (m_track.levelTree) {
        m_track.levelTree->CollectVisible(view, 1000000);
    }
    (void)block;
}
