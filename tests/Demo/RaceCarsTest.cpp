// The demo's three car designs race the demo level: each, driven by the computer drivers on the
// demo's settings ("cam_speed" 10, level setting 9 at 1), goes two full rounds of "level1"
// without a respawn, the opponent design as a computer racer and the player's two designs under
// the player's careful driver; the lap times are printed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "DemoRoot.h"
#include "Framework/CommandRouter.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "Framework/PTaskKernel.h"
#include "Framework/StartupRegistry.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Random.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PPlanarShadowSource.h"
#include "Render/PRenderSeams.h"
#include "Scene/PAnimationLibrary.h"
#include "World/Binding/PPhysics.h"
#include "World/Car/PCar.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/RaceWorldStartup.h"
#include "World/Racers/PAITask.h"
#include "World/Racers/PPlayer.h"
#include "World/Racers/PlayerParts.h"
#include "World/Route/PSpline.h"
#include "World/View/PRaceCamera.h"
#include "World/WorldTestSupport.h"
#include "support/RecordingRouter.h"
#include "support/RoadMesh.h"

namespace demotest {
namespace {

constexpr float kStep = 1.0f / 60.0f;

// Where a car is set down to stand: the point, its heading (the way its nose points, seen from
// above), and the road's height under any point near it.
struct StandingPlace {
    bool ready = true; // false when the road could not be made
    D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};
    float heading = -D3DX_PI / 2;
    std::function<bool(float, float, float&)> surface;
};

// A row of the standing table: a design on a road built banked across and climbing along (degrees),
// or, when `piece` names one, on the ring's own ground there: "bank" its most banked piece, "climb"
// its steepest climb, "grid" the racer's own place on the grid.
struct StandingCase {
    const char* design;
    float bank, climb;
    const char* piece;
};

// The ring's road height under a point.
float RingHeight(CPPhysics& physics, const D3DXVECTOR3& p) {
    return physics.GetTerrainHeight(p + D3DXVECTOR3(0.0f, 0.0f, 20.0f));
}

StandingPlace OnTheRing(CPPhysics& physics, D3DXVECTOR3 at, float heading) {
    StandingPlace place;
    at.z = RingHeight(physics, at);
    place.at = at;
    place.heading = heading;
    place.surface = [&physics](float x, float y, float& z) {
        z = RingHeight(physics, D3DXVECTOR3(x, y, 0.0f));
        return true;
    };
    return place;
}

// Every racer a unit above the place, turned to its heading, let go: the one tested at the place,
// the others 30 units behind it.
void SetDown(const std::vector<CPSmartPtr<CPPlayer>>& all, const CPPlayer& tested, const StandingPlace& place) {
    // The body's nose is its -y: turned so that it points along the heading.
    const float heading = place.heading, turn = heading + D3DX_PI / 2;
    for (const CPSmartPtr<CPPlayer>& r : all) {
        RbRigidBody* body = r->GetCar() ? r->GetCar()->GetRigidBody() : nullptr;
        ASSERT_TRUE(body);
        const float back = r.Get() == &tested ? 0.0f : 30.0f;
        body->SetPosition(
            RbVec(place.at.x - std::cos(heading) * back, place.at.y - std::sin(heading) * back, place.at.z + 1.0f));
        body->SetRotation(RbQuaternion{0.0f, 0.0f, std::sin(turn / 2), std::cos(turn / 2)});
        body->SetVelocity(RbVec(0.0f, 0.0f, 0.0f));
        body->SetAngularMomentum(RbVec(0.0f, 0.0f, 0.0f));
        body->SetActive(true, nullptr);
        r->SetLocked(false);
    }
}

class DemoRaceCars : public DemoRoot {
protected:
    void SetUp() override {
        DemoRoot::SetUp();
        if (HasFatalFailure()) return;
        SetCommandRouter(&router);
        InstallRaceWorld(registry);
        CPLevel::SetModelLoader(
            [this](const std::string& file, int key) { return library.LoadRenderDescription(file, key); });
        g_deltaTime = kStep;
        // The demo's race settings.
        g_cam_speed = 10;
        store->levelSettings.setting9 = 1.0f;
    }
    void TearDown() override {
        if (level) {
            CPLevelParts::Racers(level).player = nullptr;
            level->Stop();
        }
        delete level;
        level = nullptr;
        CPLevel::SetModelLoader(nullptr);
        SetCommandRouter(nullptr);
        SetPhysicDataMaker(nullptr);
        SetRaceWorld(nullptr);
        SetPlanarShadowSource(nullptr);
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        DemoRoot::TearDown();
    }

    // "level1" with the human in the player's design and racers - 1 computer racers.
    bool Load(const std::string& playerCar, int racers) {
        store->levelSettings.racerCount = racers;
        store->playerName = playerCar;
        level = new CPLevel();
        CPLevelParts::Racers(level).playerCarModel = playerCar;
        if (!level->Load("level1", false, false)) return false;
        store->levelStarted = true;
        return CPLevelParts::Racers(level).humanRacer && CPLevelParts::Route(level).centrePath &&
               CPLevelParts::Route(level).centrePath->GetLineCount() > 0;
    }

    // A fresh load in place of the last one.
    void Reload(const std::string& playerCar, int racers) {
        if (level) {
            CPLevelParts::Racers(level).player = nullptr;
            level->Stop();
            delete level;
            level = nullptr;
            for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        }
        ASSERT_TRUE(Load(playerCar, racers)) << level->GetLoadError();
    }

    static D3DXVECTOR3 Forward(const CPPlayer& racer) {
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &racer.GetRotationQuaternion());
        D3DXVECTOR3 f;
        const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
        D3DXVec3TransformNormal(&f, &back, &m);
        return f;
    }
    static float SignedSpeed(const CPPlayer& racer) {
        const float speed = racer.GetCar() ? racer.GetCar()->GetSpeed() : 0.0f;
        return racer.IsThrottleForward() ? -speed : speed;
    }

    // How far the car leans from upright, in degrees: the angle between its own up and the world's.
    static float TiltDegrees(const CPPlayer& racer) {
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &racer.GetRotationQuaternion());
        D3DXVECTOR3 up;
        const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
        D3DXVec3TransformNormal(&up, &z, &m);
        const float length = D3DXVec3Length(&up);
        if (length <= 0.0f) return 180.0f;
        return std::acos(std::clamp(up.z / length, -1.0f, 1.0f)) * 57.29578f;
    }

    // The route's piece centres in the pieces' own order; the race runs against it.
    std::vector<D3DXVECTOR3> RouteCentres() const {
        std::vector<D3DXVECTOR3> centres;
        const CPSpline& route = *CPLevelParts::Route(level).centrePath;
        for (int i = 0; i < route.GetLineCount(); ++i) centres.push_back(route.GetLine(i)->centre);
        return centres;
    }

    // The piece whose centre lies nearest (x, y): around the hint, or anywhere when there is none
    // or the car is far from the pieces around it.
    static int NearestPiece(const std::vector<D3DXVECTOR3>& route, float x, float y, int hint) {
        const int count = static_cast<int>(route.size());
        const auto d2 = [&](int i) {
            return (route[i].x - x) * (route[i].x - x) + (route[i].y - y) * (route[i].y - y);
        };
        int best = -1;
        float bestD = 0.0f;
        const int from = hint < 0 ? 0 : hint - 10, to = hint < 0 ? count - 1 : hint + 10;
        for (int k = from; k <= to; ++k) {
            const int i = ((k % count) + count) % count;
            if (best < 0 || d2(i) < bestD) {
                best = i;
                bestD = d2(i);
            }
        }
        if (hint >= 0 && bestD > 900.0f) return NearestPiece(route, x, y, -1);
        return best;
    }

    // Two seconds of the grid before the start: the racer locked, one world step a frame, so that
    // the car stands settled on its springs.
    void SettleOnGrid(CPPlayer& racer) {
        for (int i = 0; i < 120; ++i) {
            racer.Update(kStep);
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
        }
    }

    // The first piece after `from` in the race's order whose centre lies at least `distance` from
    // (x, y).
    static int PieceAhead(const std::vector<D3DXVECTOR3>& route, int from, float x, float y, float distance) {
        const int count = static_cast<int>(route.size());
        int i = from;
        for (int step = 0; step < count; ++step) {
            i = (i - 1 + count) % count;
            if (std::hypot(route[i].x - x, route[i].y - y) >= distance) break;
        }
        return i;
    }

    // A newcomer at the keys who never lifts: the throttle held the whole time, the steering keys
    // pressed whole toward a point on the road ahead (farther the faster the car goes), decided four
    // times a second on what was seen half a second before. It allows for how it has steered since
    // that view (a held key turns the car about a radian a second) and for the ground covered, and
    // holds a key for as long as turns the car by the angle. The keys become the car's controls as
    // the player's car script makes them: the wheels turn in at four a second, a full key turning
    // them less above seven units a second over the ground.
    struct HeldThrottleNewcomer {
        static constexpr float kDecideEvery = 0.25f;
        static constexpr float kSeeDelay = 0.5f;
        static constexpr float kAhead = 12.0f;
        static constexpr float kLook = 0.6f;
        static constexpr float kTurnRate = 1.0f;
        static constexpr float kSteerRate = 4.0f;
        static constexpr float kSteerFullSpeed = 7.0f;

        struct View {
            float t, x, y, dx, dy, speed;
        };
        struct Held {
            float t;
            int turn; // 1 the right key, -1 the left, 0 none
        };

        explicit HeldThrottleNewcomer(std::vector<D3DXVECTOR3> centres) : route(std::move(centres)) {}

        void SetKeys(float now, int turn) {
            if (turn == keys) return;
            keys = turn;
            steered.push_back({now, turn});
            while (steered.size() > 1 && steered[1].t < now - 2.0f) steered.erase(steered.begin());
        }

        void Decide(float now, const View& view) {
            const float speed = view.speed;
            piece = NearestPiece(route, view.x, view.y, piece);
            const float ahead = kAhead + speed * kLook;
            const int target = PieceAhead(route, piece, view.x, view.y, ahead);
            float yaw = std::atan2(view.dy, view.dx);
            const float rate = kTurnRate * std::min(speed / kSteerFullSpeed, 1.0f);
            for (std::size_t k = 0; k < steered.size(); ++k) {
                const float from = std::max(steered[k].t, view.t);
                const float to = k + 1 < steered.size() ? steered[k + 1].t : now;
                if (to > from) yaw += static_cast<float>(steered[k].turn) * rate * (to - from);
            }
            const float gone = speed * (now - view.t);
            const float x = view.x + view.dx * gone, y = view.y + view.dy * gone;
            const float tx = route[target].x - x, ty = route[target].y - y;
            const float hx = std::cos(yaw), hy = std::sin(yaw);
            const float angle = std::atan2(hx * ty - hy * tx, hx * tx + hy * ty);
            const float a = std::fabs(angle);
            const bool steer = a > 0.04f;
            if (steer && rate > 0.0f) steerUntil = now + std::min(a / rate, kDecideEvery);
            if (steer && rate <= 0.0f) steerUntil = now + kDecideEvery;
            // Anticlockwise seen from above is the right key.
            SetKeys(now, steer ? (angle > 0.0f ? 1 : -1) : 0);
        }

        // One frame: look, let go of a key held long enough, decide on the beat, and turn the keys
        // into the car's throttle and steering.
        void Frame(float now, float dt, CPPlayer& racer) {
            const CPCar* car = racer.GetCar();
            const float ground = car ? std::fabs(car->GetSpeed()) * 2.0f : 0.0f;
            const D3DXVECTOR3 f = Forward(racer);
            const D3DXVECTOR3 p = racer.GetPosition();
            seen.push_back({now, p.x, p.y, f.x, f.y, ground});
            while (seen.size() > 1 && seen[1].t <= now - kSeeDelay) seen.pop_front();
            if (steerUntil >= 0.0f && now >= steerUntil) {
                steerUntil = -1.0f;
                SetKeys(now, 0);
            }
            if (now >= nextDecision) {
                nextDecision = std::max(nextDecision + kDecideEvery, now);
                if (seen.front().t <= now - kSeeDelay + 0.001f) Decide(now, seen.front());
            }
            // A right turn on the screen is a negative steer.
            const float reach = ground <= kSteerFullSpeed ? 1.0f : kSteerFullSpeed / ground;
            const float wanted = static_cast<float>(-keys) * reach;
            const float step = kSteerRate * dt;
            steering = steering < wanted ? std::min(wanted, steering + step) : std::max(wanted, steering - step);
            racer.SetCarParams(1.0f, steering);
        }

        std::vector<D3DXVECTOR3> route;
        std::deque<View> seen;
        std::vector<Held> steered;
        int keys = 0;
        int piece = -1;
        float steerUntil = -1.0f;
        float nextDecision = 0.0f;
        float steering = 0.0f;
    };

    // The ring's bends in the race's order from the grid: runs of pieces where the road's heading
    // turns one way by more than 0.15 radians over two pieces (about 24 units) either side, each run
    // [first, last] in race order (piece numbers falling) and at least two pieces long. A bend that
    // turns the other way at once is the next bend.
    std::vector<std::pair<int, int>> Bends(int gridPiece) const {
        const std::vector<D3DXVECTOR3> route = RouteCentres();
        const int count = static_cast<int>(route.size());
        const auto wrap = [count](int i) { return ((i % count) + count) % count; };
        const auto heading = [&](int i) {
            const D3DXVECTOR3& a = route[wrap(i + 1)];
            const D3DXVECTOR3& b = route[wrap(i - 1)];
            return std::atan2(b.y - a.y, b.x - a.x);
        };
        std::vector<int> bent(count);
        for (int i = 0; i < count; ++i) {
            float turn = heading(i - 2) - heading(i + 2);
            while (turn > 3.14159265f) turn -= 6.2831853f;
            while (turn < -3.14159265f) turn += 6.2831853f;
            bent[i] = std::fabs(turn) > 0.15f ? (turn > 0.0f ? 1 : -1) : 0;
        }
        std::vector<std::pair<int, int>> bends;
        // One round in race order from the grid's piece, starting where the road runs straight.
        int k = 0;
        while (k < count && bent[wrap(gridPiece - k)] != 0) ++k;
        for (int step = 0; step < count;) {
            const int i = wrap(gridPiece - k - step);
            if (bent[i] == 0) {
                ++step;
                continue;
            }
            int length = 0;
            while (step + length < count && bent[wrap(gridPiece - k - step - length)] == bent[i]) ++length;
            if (length >= 2) bends.push_back({i, wrap(gridPiece - k - step - length + 1)});
            step += length;
        }
        return bends;
    }

    // One round of the ring driven alone from the grid by the newcomer who never lifts.
    struct RingDrive {
        bool round = false;    // came round to the grid again
        float seconds = 0.0f;  // race time taken
        int respawnFrame = -1; // the race's own respawn (on its roof, fallen, stuck), if any
        float mostTilt = 0.0f; // degrees from upright
        float mostTiltDial = 0.0f;
        float endTilt = 0.0f;
        float longestStall = 0.0f; // seconds in one stretch under 1.5 units a second over the ground
        float tippingAngle = 0.0f; // degrees: where the car standing would tip over its wheels
        std::vector<float> bendTilt, bendDial;
    };

    RingDrive DriveRound(const std::string& design, int rate, float mostSeconds) {
        RingDrive out;
        Reload(design, 1);
        if (HasFatalFailure()) return out;
        const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).humanRacer;
        CPCar* car = racer->GetCar();
        EXPECT_TRUE(car);
        if (!car) return out;
        // Settled on the grid, locked until the start, as the race has it.
        g_deltaTime = kStep;
        SettleOnGrid(*racer);
        // Standing on the flat grid: the angle at which the centre of mass would stand over the
        // line through one side's wheels' contacts (half the track over the centre's height).
        if (car->GetWheelCount() >= 2) {
            const D3DXVECTOR3 across = car->GetContactPoint(1) - car->GetContactPoint(0);
            const float height =
                racer->GetPosition().z - 0.5f * (car->GetContactPoint(0).z + car->GetContactPoint(1).z);
            out.tippingAngle = std::atan2(0.5f * std::hypot(across.x, across.y), height) * 57.29578f;
        }
        racer->SetLocked(false);
        const std::vector<D3DXVECTOR3> route = RouteCentres();
        const int pieces = static_cast<int>(route.size());
        const int grid = NearestPiece(route, racer->GetPosition().x, racer->GetPosition().y, -1);
        const std::vector<std::pair<int, int>> bends = Bends(grid);
        std::vector<int> bendOf(pieces, -1);
        for (std::size_t b = 0; b < bends.size(); ++b)
            for (int i = bends[b].first;; i = (i - 1 + pieces) % pieces) {
                bendOf[i] = static_cast<int>(b);
                if (i == bends[b].second) break;
            }
        out.bendTilt.assign(bends.size(), -1.0f);
        out.bendDial.assign(bends.size(), 0.0f);
        HeldThrottleNewcomer driver(route);
        const float dt = 1.0f / static_cast<float>(rate);
        g_deltaTime = dt;
        int last = grid, progress = 0;
        float stall = 0.0f;
        for (int frame = 0; frame < static_cast<int>(mostSeconds * static_cast<float>(rate)); ++frame) {
            const float now = static_cast<float>(frame) * dt;
            driver.Frame(now, dt, *racer);
            const float cooldown = CPPlayerParts::Recovery(racer).respawnCooldown;
            racer->Update(dt);
            physics->Update();
            if (CPPlayerParts::Recovery(racer).respawnCooldown > cooldown) {
                out.respawnFrame = frame;
                break;
            }
            const float tilt = TiltDegrees(*racer);
            const float dial = car->GetSpeed() * 2.0f * 3.6f;
            if (tilt > out.mostTilt) {
                out.mostTilt = tilt;
                out.mostTiltDial = dial;
            }
            stall = car->GetSpeed() * 2.0f < 1.5f ? stall + dt : 0.0f;
            out.longestStall = std::max(out.longestStall, stall);
            const int here = NearestPiece(route, racer->GetPosition().x, racer->GetPosition().y, last);
            if (const int b = bendOf[here]; b >= 0 && tilt > out.bendTilt[b]) {
                out.bendTilt[b] = tilt;
                out.bendDial[b] = dial;
            }
            int step = here - last;
            if (step > pieces / 2) step -= pieces;
            if (step < -pieces / 2) step += pieces;
            // The race runs toward lower piece numbers.
            progress -= step;
            last = here;
            out.seconds = now + dt;
            if (progress >= pieces) {
                out.round = true;
                break;
            }
        }
        // Where it came to: let the car run on a second more and see how it stands.
        for (int frame = 0; frame < rate && out.respawnFrame < 0; ++frame) {
            driver.Frame(out.seconds + static_cast<float>(frame) * dt, dt, *racer);
            racer->Update(dt);
            physics->Update();
        }
        out.endTilt = TiltDegrees(*racer);
        g_deltaTime = kStep;
        return out;
    }

    struct Outcome {
        std::vector<float> laps; // seconds per completed round
        int respawnFrame = -1;   // the frame of the first respawn, if any
        float rounds = 0.0f;     // rounds covered
        float topSpeed = 0.0f;
    };

    // Drives the racer (in the driver slot) round the route until it completes two rounds, it
    // respawns, or five minutes pass (the player's cars pull gently). Progress is counted in route pieces, so a short cut is
    // no lap. The player is taken to be ten pieces behind a leader (the careful flavour) or
    // ahead of a chaser (the plain one).
    Outcome Race(const CPSmartPtr<CPPlayer>& racer, int slot, bool leader = true) {
        Outcome out;
        CPSpline& route = *CPLevelParts::Route(level).centrePath;
        const int pieces = route.GetLineCount();
        // The cars land on their wheels and the terrain queries find the road under them.
        for (int i = 0; i < 60; ++i) {
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
        }
        racer->SetLocked(false);
        // No player on the road: a driver would also ray-test the player's own car.
        CPLevelParts::Racers(level).player = nullptr;
        int last = route.FindNearbyLine(racer->GetPosition())->index;
        int progress = 0;
        int lapStart = 0;
        for (int frame = 0; frame < 60 * 300 && out.laps.size() < 2; ++frame) {
            CPLevelParts::Route(level).playerStartLine = route.GetLine((last + (leader ? 10 : pieces - 10)) % pieces);
            const float cooldown = CPPlayerParts::Recovery(racer).respawnCooldown;
            drivers->DriveVehicle(slot, CPSmartPtr<CPGameObject>(racer.Get()), Forward(*racer), SignedSpeed(*racer),
                                  racer, CPPlayerParts::Identity(racer).cameraMin,
                                  CPPlayerParts::Identity(racer).cameraMax);
            drivers->Update();
            racer->Update(kStep);
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
            // A respawn starts its cooldown afresh.
            if (CPPlayerParts::Recovery(racer).respawnCooldown > cooldown) {
                out.respawnFrame = frame;
                break;
            }
            if (racer->GetCar()) out.topSpeed = std::max(out.topSpeed, racer->GetCar()->GetSpeed());
            const int here = route.FindNearbyLine(racer->GetPosition())->index;
            int step = here - last;
            if (step > pieces / 2) step -= pieces;
            if (step < -pieces / 2) step += pieces;
            // The route is driven toward lower piece numbers.
            progress -= step;
            last = here;
            if (progress >= pieces * static_cast<int>(out.laps.size() + 1)) {
                out.laps.push_back(static_cast<float>(frame + 1 - lapStart) * kStep);
                lapStart = frame + 1;
            }
            out.rounds = static_cast<float>(progress) / static_cast<float>(pieces);
        }
        return out;
    }

    static std::string Report(const char* design, const Outcome& out) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: %zu rounds (%.2f covered, top speed %.1f), respawn at frame %d", design,
                      out.laps.size(), static_cast<double>(out.rounds), static_cast<double>(out.topSpeed),
                      out.respawnFrame);
        return text;
    }

    // The ring's piece whose road falls most across it ("bank"), or climbs most along it, over
    // four units either side of its centre; the car faces along the race.
    StandingPlace RingPiece(const char* piece) {
        const bool bank = std::strcmp(piece, "bank") == 0;
        const std::vector<D3DXVECTOR3> route = RouteCentres();
        const int count = static_cast<int>(route.size());
        D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
        float heading = 0.0f, most = -1.0f;
        for (int i = 0; i < count; ++i) {
            D3DXVECTOR3 f = route[(i - 1 + count) % count] - route[(i + 1) % count];
            f.z = 0.0f;
            D3DXVec3Normalize(&f, &f);
            const D3DXVECTOR3 d = bank ? D3DXVECTOR3(f.y, -f.x, 0.0f) : f;
            const float slope =
                std::fabs(RingHeight(*physics, route[i] + d * 4.0f) - RingHeight(*physics, route[i] - d * 4.0f));
            if (slope > most) {
                most = slope;
                at = route[i];
                heading = std::atan2(f.y, f.x);
            }
        }
        std::printf("[ demo stand ] the ring's most %s piece: %.1f degrees\n", bank ? "banked" : "climbing",
                    static_cast<double>(std::atan2(most, 8.0f) * 57.29578f));
        return OnTheRing(*physics, at, heading);
    }

    // The racer's own place on the grid, facing as the level set it down. The grid's road is level
    // to within a tenth of a degree, and not quite level: it leans a few hundredths of a degree.
    StandingPlace GridPlace(const CPPlayer& racer) {
        const D3DXVECTOR3 f = Forward(racer);
        return OnTheRing(*physics, racer.GetPosition(), std::atan2(f.y, f.x));
    }

    // A road high above the level, in place of the level's ground: 60 units across x, falling
    // toward -x, and 100 along y, climbing toward -y, where the car's nose points.
    StandingPlace BuiltRoad(float bank, float climb) {
        StandingPlace place;
        const float base = 300.0f;
        const float across = std::tan(bank * D3DX_PI / 180.0f), along = std::tan(climb * D3DX_PI / 180.0f);
        kxtest::RoadMesh mesh = kxtest::MakeFlatRoad(60.0f, 100.0f, 12, 20);
        for (std::size_t i = 0; i < mesh.positions.size(); i += 3) {
            mesh.positions[i] -= 30.0f;
            mesh.positions[i + 1] -= 50.0f;
            mesh.positions[i + 2] = base + mesh.positions[i] * across - mesh.positions[i + 1] * along;
        }
        const kxtest::RoadObject road = kxtest::MakeRoadObject(mesh);
        place.ready = physics->BuildTerrainGrid(road.mesh);
        place.at.z = base;
        place.surface = [mesh](float x, float y, float& z) { return mesh.SurfaceHeight(x, y, z); };
        return place;
    }

    StandingPlace PlaceOf(const StandingCase& c, const CPPlayer& racer) {
        if (!c.piece) return BuiltRoad(c.bank, c.climb);
        if (std::strcmp(c.piece, "grid") == 0) return GridPlace(racer);
        return RingPiece(c.piece);
    }

    // The row's design let go at its place, settled on its wheels with no pedal held for two
    // seconds; the others stand back. The opponents' design is raced by a computer racer beside the
    // player's light car.
    void StandOn(const StandingCase& c, CPSmartPtr<CPPlayer>& racer, StandingPlace& place) {
        const bool opponent = std::strcmp(c.design, "raider") == 0;
        Reload(opponent ? "runner" : c.design, opponent ? 2 : 1);
        if (HasFatalFailure()) return;
        racer = opponent ? CPLevelParts::Racers(level).opponents[0] : CPLevelParts::Racers(level).humanRacer;
        ASSERT_TRUE(racer->GetCar());
        place = PlaceOf(c, *racer);
        ASSERT_TRUE(place.ready) << "the road was not made";
        std::vector<CPSmartPtr<CPPlayer>> all = CPLevelParts::Racers(level).opponents;
        all.push_back(CPLevelParts::Racers(level).humanRacer);
        SetDown(all, *racer, place);
        if (HasFatalFailure()) return;
        // A step of the world first: the racer finds the road under it, or it would be put back
        // on the level's route.
        physics->GetSimulator()->Advance(kStep, 1, nullptr);
        physics->SyncObjects();
        // Two seconds to come down onto its wheels and settle on its springs.
        Frames(*racer, 120, 0.0f);
    }

    // Frames of the race with the pedal held as given and the wheel centred.
    void Frames(CPPlayer& racer, int count, float throttle) {
        for (int frame = 0; frame < count; ++frame) {
            racer.SetCarParams(throttle, 0.0f);
            racer.Update(kStep);
            physics->Update();
        }
    }

    static std::string NameOf(const StandingCase& c) {
        char name[96];
        if (!c.piece)
            std::snprintf(name, sizeof name, "%s on a %g-degree bank climbing %g degrees", c.design,
                          static_cast<double>(c.bank), static_cast<double>(c.climb));
        else if (std::strcmp(c.piece, "grid") == 0)
            std::snprintf(name, sizeof name, "%s on its place on the ring's grid", c.design);
        else
            std::snprintf(name, sizeof name, "%s on the ring's most %s piece", c.design,
                          std::strcmp(c.piece, "bank") == 0 ? "banked" : "climbing");
        return name;
    }

    SPStartupRegistry registry;
    kxtest::RecordingRouter router;
    CPTaskKernel kernel;
    CPAnimationLibrary library;
    CPSmartPtr<CPPhysics> physics{new CPPhysics()};
    CPSmartPtr<AI_Task> drivers{new AI_Task()};
    CPLevel* level = nullptr;
};

TEST_F(DemoRaceCars, TheOpponentDesignDrivesTwoRoundsWithoutARespawn) {
    for (const bool leader : {true, false}) {
        SCOPED_TRACE(leader ? "leading" : "chasing");
        Reload("runner", 2);
        if (HasFatalFailure()) return;
        ASSERT_EQ(CPLevelParts::Racers(level).opponents.size(), 1u);
        const Outcome out = Race(CPLevelParts::Racers(level).opponents[0], 0, leader);
        ASSERT_EQ(out.laps.size(), 2u) << Report("raider", out);
        std::printf("[ demo laps ] raider (computer racer, %s): %.2f s, %.2f s\n", leader ? "leading" : "chasing",
                    static_cast<double>(out.laps[0]), static_cast<double>(out.laps[1]));
    }
}

TEST_F(DemoRaceCars, ThePlayersDesignsDriveTwoRoundsWithoutARespawn) {
    for (const char* design : {"runner", "hauler"}) {
        SCOPED_TRACE(design);
        Reload(design, 1);
        if (HasFatalFailure()) return;
        const Outcome out = Race(CPLevelParts::Racers(level).humanRacer, 0);
        ASSERT_EQ(out.laps.size(), 2u) << Report(design, out);
        std::printf("[ demo laps ] %s (player's careful driver): %.2f s, %.2f s\n", design,
                    static_cast<double>(out.laps[0]), static_cast<double>(out.laps[1]));
    }
}

// The demo's field: three computer racers start together from the grid and race two rounds
// with the player's car parked on its start place and the player's piece behind the grid, the
// drivers' flavours changing with their places against it; none respawns.
TEST_F(DemoRaceCars, ThreeComputerRacersRaceTwoRoundsTogether) {
    Reload("runner", 4);
    if (HasFatalFailure()) return;
    ASSERT_EQ(CPLevelParts::Racers(level).opponents.size(), 3u);
    CPSpline& route = *CPLevelParts::Route(level).centrePath;
    const int pieces = route.GetLineCount();
    for (int i = 0; i < 60; ++i) {
        physics->GetSimulator()->Advance(kStep, 1, nullptr);
        physics->SyncObjects();
    }
    CPLevelParts::Racers(level).player = nullptr;
    // The player is taken to stay ten pieces behind the grid: on its own piece a driver would get
    // no inputs at all.
    CPLevelParts::Route(level).playerStartLine = route.GetLine(
        (route.FindNearbyLine(CPLevelParts::Racers(level).humanRacer->GetPosition())->index + 10) % pieces);
    std::vector<int> last, progress(3, 0), done(3, 0);
    std::vector<float> finish(3, 0.0f);
    for (const auto& racer : CPLevelParts::Racers(level).opponents) {
        racer->SetLocked(false);
        last.push_back(route.FindNearbyLine(racer->GetPosition())->index);
    }
    int frame = 0;
    for (; frame < 60 * 240 && (done[0] < 2 || done[1] < 2 || done[2] < 2); ++frame) {
        std::vector<float> cooldowns;
        for (std::size_t i = 0; i < 3; ++i) {
            const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).opponents[i];
            cooldowns.push_back(CPPlayerParts::Recovery(racer).respawnCooldown);
            drivers->DriveVehicle(static_cast<int>(i), CPSmartPtr<CPGameObject>(racer.Get()), Forward(*racer),
                                  SignedSpeed(*racer), racer, CPPlayerParts::Identity(racer).cameraMin,
                                  CPPlayerParts::Identity(racer).cameraMax);
        }
        drivers->Update();
        for (const auto& racer : CPLevelParts::Racers(level).opponents) racer->Update(kStep);
        physics->GetSimulator()->Advance(kStep, 1, nullptr);
        physics->SyncObjects();
        for (std::size_t i = 0; i < 3; ++i) {
            const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).opponents[i];
            ASSERT_FALSE(CPPlayerParts::Recovery(racer).respawnCooldown > cooldowns[i])
                << "racer " << i << " at frame " << frame;
            const int here = route.FindNearbyLine(racer->GetPosition())->index;
            int step = here - last[i];
            if (step > pieces / 2) step -= pieces;
            if (step < -pieces / 2) step += pieces;
            progress[i] -= step;
            last[i] = here;
            if (done[i] < 2 && progress[i] >= pieces * (done[i] + 1)) {
                ++done[i];
                if (done[i] == 2) finish[i] = static_cast<float>(frame + 1) * kStep;
            }
        }
    }
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(done[i], 2) << "racer " << i << ": " << progress[i] << " pieces";
    std::printf("[ demo laps ] three computer racers together finish two rounds in %.2f s, %.2f s, %.2f s\n",
                static_cast<double>(finish[0]), static_cast<double>(finish[1]), static_cast<double>(finish[2]));
}

// The player's car let go on the grid with no pedal held stands where it is: the grid is flat,
// and the tyres of a standing car hold it rather than shake it into a crawl, which the
// speedometer would show.
TEST_F(DemoRaceCars, ThePlayersCarStandsOnTheGridWithNoPedalHeld) {
    for (const char* design : {"runner", "hauler"}) {
        SCOPED_TRACE(design);
        Reload(design, 4);
        if (HasFatalFailure()) return;
        const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).humanRacer;
        CPCar* car = racer->GetCar();
        ASSERT_TRUE(car);
        // Locked on the grid until the start, as the race has it.
        SettleOnGrid(*racer);
        racer->SetLocked(false);
        const D3DXVECTOR3 start = racer->GetPosition();
        float fastest = 0.0f;
        for (int frame = 0; frame < 60 * 10; ++frame) {
            racer->SetCarParams(0.0f, 0.0f);
            racer->Update(kStep);
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
            fastest = std::max(fastest, car->GetSpeed());
        }
        const D3DXVECTOR3 moved = racer->GetPosition() - start;
        EXPECT_LT(std::hypot(moved.x, moved.y), 0.05f) << "a crawl of " << std::hypot(moved.x, moved.y) << " units";
        // Less than half a kilometre an hour on the speedometer (twice the world's speed).
        EXPECT_LT(fastest, 0.06f);
    }
}

// Each design standing with no pedal held stays where it stands, on any ground: on a road banked
// across it (the ring's bends bank up to 6 degrees, and steeper here) and climbing along it (the
// ring's roads climb up to about two degrees), on the slightest grade (a few hundredths of a
// degree, down which a car rolling freely would go some units in ten seconds) and on the level;
// on the ring's own most banked piece, its steepest climb and each racer's place on the grid. Its
// tyres hold it against the slope's pull as well as against their own slip: it moves less than a
// two-hundredth of a unit in ten seconds. With the throttle it still pulls away at once.
TEST_F(DemoRaceCars, ACarStandingOnABankedRoadWithNoPedalHeldStaysWhereItStands) {
    // The level row of each design comes first: the pull the other rows are held to.
    const StandingCase cases[] = {
        {"runner", 0.0f, 0.0f, nullptr},  {"runner", 3.0f, 0.0f, nullptr},  {"runner", 7.0f, 0.0f, nullptr},
        {"runner", 12.0f, 0.0f, nullptr}, {"runner", 0.0f, 0.5f, nullptr},  {"runner", 7.0f, 2.0f, nullptr},
        {"runner", 4.0f, 4.0f, nullptr},  {"runner", 0.0f, 0.05f, nullptr}, {"runner", 0.0f, 0.09f, nullptr},
        {"runner", 0.09f, 0.0f, nullptr}, {"runner", 0.0f, 0.0f, "bank"},   {"runner", 0.0f, 0.0f, "climb"},
        {"runner", 0.0f, 0.0f, "grid"},   {"hauler", 0.0f, 0.0f, nullptr},  {"hauler", 12.0f, 0.0f, nullptr},
        {"hauler", 7.0f, 2.0f, nullptr},  {"hauler", 0.0f, 0.05f, nullptr}, {"hauler", 0.0f, 0.09f, nullptr},
        {"hauler", 0.09f, 0.0f, nullptr}, {"hauler", 0.0f, 0.0f, "bank"},   {"hauler", 0.0f, 0.0f, "climb"},
        {"hauler", 0.0f, 0.0f, "grid"},   {"raider", 0.0f, 0.0f, nullptr},  {"raider", 7.0f, 2.0f, nullptr},
        {"raider", 0.0f, 0.09f, nullptr}, {"raider", 0.0f, 0.0f, "grid"},
    };
    float levelPull = 0.0f;
    for (const StandingCase& c : cases) {
        const std::string name = NameOf(c);
        SCOPED_TRACE(name);
        CPSmartPtr<CPPlayer> racer;
        StandingPlace place;
        StandOn(c, racer, place);
        if (HasFatalFailure()) return;
        CPCar* car = racer->GetCar();
        const auto frames = [&](int count, float throttle) { Frames(*racer, count, throttle); };
        const D3DXVECTOR3 start = racer->GetPosition(), ahead = Forward(*racer);
        float ground = 0.0f;
        ASSERT_TRUE(place.surface(start.x, start.y, ground)) << "off the road";
        ASSERT_LT(start.z - ground, 2.0f) << "not on the road";
        for (int w = 0; w < car->GetWheelCount(); ++w) EXPECT_TRUE(car->IsOnGround(w)) << "wheel " << w;
        frames(600, 0.0f);
        const D3DXVECTOR3 moved = racer->GetPosition() - start;
        const float crept = std::hypot(moved.x, moved.y);
        // Then a second of throttle: the ground it covers along its heading.
        const D3DXVECTOR3 from = racer->GetPosition();
        frames(60, 1.0f);
        const D3DXVECTOR3 pulled = racer->GetPosition() - from;
        const float pull = pulled.x * ahead.x + pulled.y * ahead.y;
        std::printf("[ demo stand ] %s: moved %.4f units in 10 s (%.4f along its heading), then a second of "
                    "throttle %.2f units\n",
                    name.c_str(), static_cast<double>(crept),
                    static_cast<double>(moved.x * ahead.x + moved.y * ahead.y), static_cast<double>(pull));
        EXPECT_LT(crept, 0.005f);
        // Across a bank the car pulls as on the level; up a climb, and on the ring, whose pieces
        // climb a little, gravity takes its share, but the car still goes forward.
        if (c.bank == 0.0f && c.climb == 0.0f && !c.piece) {
            levelPull = pull;
            EXPECT_GT(pull, 0.5f) << "the throttle does not move the car";
        } else if (c.climb == 0.0f && !c.piece) {
            EXPECT_GT(pull, 0.8f * levelPull) << "the bank holds the car back from pulling away";
        } else {
            EXPECT_GT(pull, 0.1f) << "the car does not pull away up the climb";
        }
    }
}

// A car with the wheel centred runs straight: three seconds of full throttle from a standstill take
// each design along its heading, on the level, across the slightest bank and the ring's grid, up a
// climb and across a steep bank, sideways by next to nothing and without turning. On the level,
// on the grid's lean and straight up a climb nothing pulls the car across: under a tenth of a unit
// in some 25 to 75 covered, and under a quarter of a degree. Across a bank gravity pulls it down
// the slope and its tyres grip only as they slip: a tyre takes out half its slip in a step, so to
// hold the pull g sin(bank) each slips at 2 g sin(bank) per step of 1/60 s, 0.04 units a second
// on the 7-degree bank, a quarter of a unit in the six seconds of world time: it may go a unit
// down the bank and turn by a degree and a half.
TEST_F(DemoRaceCars, ACarWithTheWheelCentredRunsStraight) {
    const StandingCase cases[] = {
        {"runner", 0.0f, 0.0f, nullptr},  {"runner", 0.09f, 0.0f, nullptr}, {"runner", 0.0f, 0.0f, "grid"},
        {"runner", 0.0f, 0.5f, nullptr},  {"runner", 7.0f, 2.0f, nullptr},  {"hauler", 0.0f, 0.0f, nullptr},
        {"hauler", 0.09f, 0.0f, nullptr}, {"hauler", 0.0f, 0.0f, "grid"},   {"hauler", 0.0f, 0.5f, nullptr},
        {"hauler", 7.0f, 2.0f, nullptr},  {"raider", 0.0f, 0.0f, nullptr},  {"raider", 0.09f, 0.0f, nullptr},
        {"raider", 0.0f, 0.0f, "grid"},   {"raider", 0.0f, 0.5f, nullptr},  {"raider", 7.0f, 2.0f, nullptr},
    };
    for (const StandingCase& c : cases) {
        const std::string name = NameOf(c);
        SCOPED_TRACE(name);
        CPSmartPtr<CPPlayer> racer;
        StandingPlace place;
        StandOn(c, racer, place);
        if (HasFatalFailure()) return;
        const D3DXVECTOR3 start = racer->GetPosition(), ahead = Forward(*racer);
        const float length = std::hypot(ahead.x, ahead.y);
        ASSERT_GT(length, 0.5f);
        const float fx = ahead.x / length, fy = ahead.y / length;
        Frames(*racer, 180, 1.0f);
        const D3DXVECTOR3 moved = racer->GetPosition() - start, now = Forward(*racer);
        const float along = moved.x * fx + moved.y * fy;
        // Seen from above, the left of the heading (f.x, f.y) is (-f.y, f.x).
        const float left = moved.y * fx - moved.x * fy;
        const float turned = std::atan2(now.y * fx - now.x * fy, now.x * fx + now.y * fy) * 57.29578f;
        std::printf("[ demo straight ] %s: %.1f along, %.2f %s, turned %.2f deg\n", name.c_str(),
                    static_cast<double>(along), static_cast<double>(std::fabs(left)), left > 0.0f ? "left" : "right",
                    static_cast<double>(turned));
        EXPECT_GT(along, 10.0f) << "the throttle does not take the car along";
        const bool banked = c.bank >= 1.0f;
        EXPECT_LT(std::fabs(left), banked ? 1.0f : 0.1f) << left << " to the left";
        EXPECT_LT(std::fabs(turned), banked ? 1.5f : 0.25f) << turned << " degrees to the left";
    }
}

// The dial's 0 to 100 km/h: each of the player's designs let go on the grid with the throttle held
// and the wheels kept toward the road ahead, on the race's clock (sixty frames a second, the world
// running at twice the frame clock as the game runs it). A person reads the road at the pace the
// light car gathers: no less than 3.5 s to 100; the heavy car takes longer.
TEST_F(DemoRaceCars, TheDialShowsAHundredKilometresAnHourNoSoonerThanAPersonCanReadTheRoad) {
    struct Case {
        const char* design;
        float fewestSeconds;
    };
    float light = 0.0f;
    for (const Case& c : {Case{"runner", 3.5f}, Case{"hauler", 3.5f}}) {
        SCOPED_TRACE(c.design);
        Reload(c.design, 4);
        if (HasFatalFailure()) return;
        const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).humanRacer;
        CPCar* car = racer->GetCar();
        ASSERT_TRUE(car);
        CPSpline& route = *CPLevelParts::Route(level).centrePath;
        const int pieces = route.GetLineCount();
        SettleOnGrid(*racer);
        racer->SetLocked(false);
        float seconds = -1.0f, sixty = -1.0f;
        for (int frame = 0; frame < 60 * 15 && seconds < 0.0f; ++frame) {
            // The wheels toward the route three pieces on (the race runs toward lower numbers).
            const int here = route.FindNearbyLine(racer->GetPosition())->index;
            const D3DXVECTOR3 ahead = route.GetLine((here - 3 + pieces) % pieces)->centre - racer->GetPosition();
            const D3DXVECTOR3 f = Forward(*racer);
            const float angle = std::atan2(f.x * ahead.y - f.y * ahead.x, f.x * ahead.x + f.y * ahead.y);
            // A positive angle is anticlockwise seen from above; the wheels turn the car that way with
            // a negative steer (toward the car's own left-hand side, its nose being -y).
            racer->SetCarParams(1.0f, std::clamp(-angle * 2.0f, -0.3f, 0.3f));
            racer->Update(kStep);
            // Two world steps to each frame of the race.
            for (int k = 0; k < 2; ++k) physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
            const float dial = car->GetSpeed() * 2.0f * 3.6f;
            if (sixty < 0.0f && dial >= 60.0f) sixty = static_cast<float>(frame + 1) * kStep;
            if (dial >= 100.0f) seconds = static_cast<float>(frame + 1) * kStep;
        }
        std::printf("[ demo pull ] %s: 60 km/h at %.2f s, 100 km/h at %.2f s\n", c.design, static_cast<double>(sixty),
                    static_cast<double>(seconds));
        ASSERT_GT(seconds, 0.0f) << "never showed 100 km/h";
        EXPECT_GE(seconds, c.fewestSeconds);
        if (light > 0.0f) {
            EXPECT_GT(seconds, light) << "the heavy car pulls as hard as the light one";
        }
        light = seconds;
    }
}

// Backing off a wall with Down held, a person reads where the car goes as they read it going
// forward: from a standstill, a second of reverse takes the car no faster than a second of first
// gear does (a reverse gear of coefficient -1 would have it going backwards at 70 km/h within half a
// second).
TEST_F(DemoRaceCars, ReverseFromAStandstillPullsNoHarderThanFirstGear) {
    for (const char* design : {"runner", "hauler"}) {
        SCOPED_TRACE(design);
        float dial[2] = {0.0f, 0.0f};
        for (int way = 0; way < 2; ++way) {
            Reload(design, 4);
            if (HasFatalFailure()) return;
            const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).humanRacer;
            CPCar* car = racer->GetCar();
            ASSERT_TRUE(car);
            SettleOnGrid(*racer);
            racer->SetLocked(false);
            for (int frame = 0; frame < 60; ++frame) {
                racer->SetCarParams(way == 0 ? 1.0f : -1.0f, 0.0f);
                racer->Update(kStep);
                for (int k = 0; k < 2; ++k) physics->GetSimulator()->Advance(kStep, 1, nullptr);
                physics->SyncObjects();
            }
            dial[way] = std::fabs(car->GetSpeed()) * 2.0f * 3.6f;
        }
        std::printf("[ demo pull ] %s after a second: forward %.1f km/h, reverse %.1f km/h\n", design,
                    static_cast<double>(dial[0]), static_cast<double>(dial[1]));
        EXPECT_GT(dial[1], 3.0f) << "reverse does not move the car";
        EXPECT_LE(dial[1], dial[0] * 1.25f) << "reverse pulls harder than first gear";
    }
}

// Neither of the player's designs rolls in any bend of the ring with the throttle held the whole
// time and the steering keys pressed toward the road ahead as a newcomer presses them, at sixty and
// at twenty frames a second on the race's clock: each gets round to the grid again on its wheels,
// never leaning more than kMostTilt from upright, and stands upright at the end. On its wheels a
// car leans with the road's bank (up to 7 degrees) and its body's roll on its springs, a few
// degrees more (under 10 in all); 45 degrees is far onto two wheels, within ten degrees of the
// angle at which its centre of mass stands over the outer wheels' contacts (about 55 degrees for
// both designs, measured on the grid and checked to lie above kMostTilt): a car that far over is
// rolling.
TEST_F(DemoRaceCars, NeitherDesignRollsInAnyBendOfTheRingWithTheThrottleHeldAndTheWheelsTowardTheRoad) {
    constexpr float kMostTilt = 45.0f;
    for (const char* design : {"runner", "hauler"}) {
        for (const int rate : {60, 20}) {
            SCOPED_TRACE(std::string(design) + " at " + std::to_string(rate) + " frames a second");
            const RingDrive out = DriveRound(design, rate, 150.0f);
            if (HasFatalFailure()) return;
            std::printf(
                "[ demo roll ] %s at %d/s: tips at %.0f deg standing; round %s in %.1f s, most tilt %.1f deg at "
                "%.0f km/h, at the end %.1f deg, longest stall %.2f s, respawn at frame %d\n",
                design, rate, static_cast<double>(out.tippingAngle), out.round ? "done" : "NOT done",
                static_cast<double>(out.seconds), static_cast<double>(out.mostTilt),
                static_cast<double>(out.mostTiltDial), static_cast<double>(out.endTilt),
                static_cast<double>(out.longestStall), out.respawnFrame);
            for (std::size_t b = 0; b < out.bendTilt.size(); ++b)
                std::printf("[ demo roll ]   bend %zu: most tilt %.1f deg at %.0f km/h\n", b + 1,
                            static_cast<double>(out.bendTilt[b]), static_cast<double>(out.bendDial[b]));
            EXPECT_GT(out.tippingAngle, kMostTilt + 5.0f) << "the limit is no short way to rolling over";
            EXPECT_EQ(out.respawnFrame, -1) << "the race set the car back on its wheels";
            EXPECT_TRUE(out.round) << "stalled";
            EXPECT_LT(out.mostTilt, kMostTilt);
            EXPECT_LT(out.endTilt, 20.0f) << "on its side or its roof";
            ASSERT_GE(out.bendTilt.size(), 4u) << "the ring's bends were not found";
            for (std::size_t b = 0; b < out.bendTilt.size(); ++b)
                EXPECT_GE(out.bendTilt[b], 0.0f) << "bend " << b + 1 << " never reached";
        }
    }
}

// The first bend is seen coming: from the grid, with Up held from GO and the wheels kept toward the
// road as a newcomer keeps them, the start of the ring's first bend (the road's centre there) comes
// into the race camera's view (its field of view at 640 x 480, the narrowest the game offers, and
// its drawing distance, the settings' shortest) at least 2 s of race time before the car reaches
// it. The view is the race's own chase camera fed from the car every frame as the race feeds it,
// from its start moment at GO. What lies between the eye and the bend is not looked at: the first
// straight is flat and open.
TEST_F(DemoRaceCars, TheFirstBendComesIntoTheRaceCamerasViewAtLeastTwoSecondsBeforeTheCarReachesIt) {
    const int width = g_screenWidth, height = g_screenHeight, distance = g_distance;
    g_screenWidth = 640;
    g_screenHeight = 480;
    g_distance = 200;
    for (const char* design : {"runner", "hauler"}) {
        for (const int rate : {60, 20}) {
            SCOPED_TRACE(std::string(design) + " at " + std::to_string(rate) + " frames a second");
            Reload(design, 4);
            if (HasFatalFailure()) break;
            const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).humanRacer;
            CPCar* car = racer->GetCar();
            CPCamera* camera = CPLevelParts::Cameras(level).camera.Get();
            ASSERT_TRUE(car && camera);
            g_deltaTime = kStep;
            SettleOnGrid(*racer);
            const std::vector<D3DXVECTOR3> route = RouteCentres();
            const int pieces = static_cast<int>(route.size());
            const int grid = NearestPiece(route, racer->GetPosition().x, racer->GetPosition().y, -1);
            const std::vector<std::pair<int, int>> bends = Bends(grid);
            ASSERT_FALSE(bends.empty());
            const int bendStart = bends.front().first;
            const int bendPieces = (grid - bendStart + pieces) % pieces;
            const D3DXVECTOR3 mark = route[bendStart];
            // The start moment: the chase camera behind the car, the first chase camera's field of view.
            const D3DXVECTOR3 heading = Forward(*racer);
            const float yaw = std::atan2(heading.y, heading.x);
            camera->SetTargetYaw(yaw < 0.0f ? yaw + 6.2831855f : yaw);
            camera->yaw = camera->GetTargetYaw();
            camera->fov = 0.0f;
            camera->SetFOV(CPLevelParts::Cameras(level).camera1Fov);
            camera->SetExternalView(false);
            camera->active = true;
            racer->SetLocked(false);
            HeldThrottleNewcomer driver(route);
            const float dt = 1.0f / static_cast<float>(rate);
            g_deltaTime = dt;
            float seen = -1.0f, reached = -1.0f;
            int last = grid, progress = 0;
            for (int frame = 0; frame < rate * 30 && reached < 0.0f; ++frame) {
                const float now = static_cast<float>(frame) * dt;
                // What the camera shows at this moment, from where the car stands.
                CPLevelParts::Racers(level).playerSpeed = car->GetSpeed();
                CPLevelParts::Racers(level).playerHeading = Forward(*racer);
                level->FeedRaceCamera(dt);
                camera->Update();
                const D3DXVECTOR3 low = mark - D3DXVECTOR3(0.5f, 0.5f, 0.0f),
                                  high = mark + D3DXVECTOR3(0.5f, 0.5f, 1.0f);
                const D3DXVECTOR3 eye = camera->GetEye();
                const bool inView = camera->GetViewCamera()->IsInFrustum(low, high) &&
                                    std::hypot(mark.x - eye.x, mark.y - eye.y) < static_cast<float>(g_distance);
                if (inView && seen < 0.0f) seen = now;
                if (!inView) seen = -1.0f;
                driver.Frame(now, dt, *racer);
                racer->Update(dt);
                physics->Update();
                const int here = NearestPiece(route, racer->GetPosition().x, racer->GetPosition().y, last);
                int step = here - last;
                if (step > pieces / 2) step -= pieces;
                if (step < -pieces / 2) step += pieces;
                progress -= step;
                last = here;
                if (progress >= bendPieces) reached = now + dt;
            }
            std::printf(
                "[ demo bend ] %s at %d/s: the first bend %d pieces on (%.0f units) in view from %.2f s, reached "
                "at %.2f s at %.0f km/h\n",
                design, rate, bendPieces,
                static_cast<double>(std::hypot(mark.x - route[grid].x, mark.y - route[grid].y)),
                static_cast<double>(seen), static_cast<double>(reached),
                static_cast<double>(car->GetSpeed() * 2.0f * 3.6f));
            EXPECT_GT(reached, 0.0f) << "never reached the first bend";
            EXPECT_GE(seen, 0.0f) << "the bend was not in view as the car reached it";
            EXPECT_GE(reached - seen, 2.0f);
        }
    }
    g_screenWidth = width;
    g_screenHeight = height;
    g_distance = distance;
    g_deltaTime = kStep;
}

// The start: the player's car in its place at the back of the demo's grid of four, launched at GO
// together with the three computer racers (the demo race's difficulty, 3, and its opponents'
// share of their engines, 0.65), Up held and the wheels toward the road as a newcomer keeps them.
// Over the first 20 s no car leans more than kMostTilt from upright and the race sets none back on
// its wheels, whatever the bumps among them: the contacts draw on the engine's random generator,
// so the start is run from several seeds, at sixty and at twenty frames a second. The limit is the
// one the ring's bends are held to (see below).
TEST_F(DemoRaceCars, NoCarTipsInTheBumpsOfTheStart) {
    constexpr float kMostTilt = 45.0f;
    constexpr float kSeconds = 20.0f;
    g_cam_speed = 3;
    store->levelSettings.setting9 = 0.65f;
    for (const char* design : {"runner", "hauler"}) {
        for (const int rate : {60, 20}) {
            for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
                SCOPED_TRACE(std::string(design) + " at " + std::to_string(rate) + " frames a second, seed " +
                             std::to_string(seed));
                Reload(design, 4);
                if (HasFatalFailure()) return;
                Platform::EngineSeed(seed);
                const CPSmartPtr<CPPlayer>& human = CPLevelParts::Racers(level).humanRacer;
                const std::vector<CPSmartPtr<CPPlayer>>& opponents = CPLevelParts::Racers(level).opponents;
                ASSERT_EQ(opponents.size(), 3u);
                std::vector<CPSmartPtr<CPPlayer>> racers(opponents.begin(), opponents.end());
                racers.push_back(human);
                g_deltaTime = kStep;
                for (int i = 0; i < 120; ++i) {
                    for (const auto& racer : racers) racer->Update(kStep);
                    physics->GetSimulator()->Advance(kStep, 1, nullptr);
                    physics->SyncObjects();
                }
                for (const auto& racer : racers) racer->SetLocked(false);
                CPSpline& route = *CPLevelParts::Route(level).centrePath;
                HeldThrottleNewcomer driver(RouteCentres());
                const float dt = 1.0f / static_cast<float>(rate);
                g_deltaTime = dt;
                std::vector<float> most(racers.size(), 0.0f), cooldowns(racers.size());
                std::vector<int> respawns(racers.size(), 0);
                for (int frame = 0; frame < static_cast<int>(kSeconds * static_cast<float>(rate)); ++frame) {
                    const float now = static_cast<float>(frame) * dt;
                    for (std::size_t i = 0; i < racers.size(); ++i)
                        cooldowns[i] = CPPlayerParts::Recovery(racers[i]).respawnCooldown;
                    // The race's frame: the human's car, the piece it is on, then the computer
                    // drivers' cars, then the world.
                    driver.Frame(now, dt, *human);
                    human->Update(dt);
                    float radius = 20.0f;
                    route.FindClosestLine(human->GetPosition(), radius, 1, CPLevelParts::Route(level).playerStartLine,
                                          -1);
                    for (std::size_t i = 0; i < opponents.size(); ++i)
                        drivers->DriveVehicle(static_cast<int>(i), CPSmartPtr<CPGameObject>(opponents[i].Get()),
                                              Forward(*opponents[i]), SignedSpeed(*opponents[i]), opponents[i],
                                              CPPlayerParts::Identity(opponents[i]).cameraMin,
                                              CPPlayerParts::Identity(opponents[i]).cameraMax);
                    drivers->Update();
                    for (const auto& opponent : opponents) opponent->Update(dt);
                    physics->Update();
                    for (std::size_t i = 0; i < racers.size(); ++i) {
                        most[i] = std::max(most[i], TiltDegrees(*racers[i]));
                        if (CPPlayerParts::Recovery(racers[i]).respawnCooldown > cooldowns[i]) ++respawns[i];
                    }
                }
                std::printf("[ demo start ] %s at %d/s, seed %u: most tilt %.1f (player), %.1f, %.1f, %.1f deg; "
                            "respawns %d, %d, %d, %d\n",
                            design, rate, seed, static_cast<double>(most[3]), static_cast<double>(most[0]),
                            static_cast<double>(most[1]), static_cast<double>(most[2]), respawns[3], respawns[0],
                            respawns[1], respawns[2]);
                for (std::size_t i = 0; i < racers.size(); ++i) {
                    const char* who = i + 1 == racers.size() ? "the player's car" : "a computer racer";
                    EXPECT_LT(most[i], kMostTilt) << who << " " << i;
                    EXPECT_EQ(respawns[i], 0) << who << " " << i;
                }
            }
        }
    }
    g_deltaTime = kStep;
}

// The bump at a start that could throw a car over: a car driven into the back of a slower one a
// little to its side. Each of the player's designs, with the throttle held and the wheels straight, is
// driven from 12 units behind into an opponent's car pulling away slowly on the straight ahead, set
// off to the side by up to a car's width; it is pushed off the other car or pushes it on, and
// neither is driven up onto the other and over.
TEST_F(DemoRaceCars, ACarDrivenIntoTheBackOfAnotherIsPushedOffItRatherThanOverIt) {
    constexpr float kMostTilt = 45.0f;
    for (const char* design : {"runner", "hauler"}) {
        for (const float offset : {0.0f, 1.0f, 1.5f, 1.8f, 2.1f, 2.4f, 2.8f}) {
            SCOPED_TRACE(std::string(design) + ", " + std::to_string(offset) + " units to the side");
            Reload(design, 2);
            if (HasFatalFailure()) return;
            const CPSmartPtr<CPPlayer>& human = CPLevelParts::Racers(level).humanRacer;
            ASSERT_EQ(CPLevelParts::Racers(level).opponents.size(), 1u);
            const CPSmartPtr<CPPlayer>& other = CPLevelParts::Racers(level).opponents[0];
            g_deltaTime = kStep;
            for (int i = 0; i < 60; ++i) {
                human->Update(kStep);
                other->Update(kStep);
                physics->GetSimulator()->Advance(kStep, 1, nullptr);
                physics->SyncObjects();
            }
            const D3DXVECTOR3 f = Forward(*human);
            const D3DXVECTOR3 side(-f.y, f.x, 0.0f);
            other->SetPosition(human->GetPosition() + f * 12.0f + side * offset);
            other->SetRotation(human->GetRotationQuaternion());
            for (int i = 0; i < 60; ++i) {
                human->Update(kStep);
                other->Update(kStep);
                physics->GetSimulator()->Advance(kStep, 1, nullptr);
                physics->SyncObjects();
            }
            human->SetLocked(false);
            other->SetLocked(false);
            float most[2] = {0.0f, 0.0f}, closest = 1e9f;
            int respawns = 0;
            for (int frame = 0; frame < 60 * 5; ++frame) {
                const float cooldowns[2] = {CPPlayerParts::Recovery(human).respawnCooldown,
                                            CPPlayerParts::Recovery(other).respawnCooldown};
                human->SetCarParams(1.0f, 0.0f);
                other->SetCarParams(0.0f, 0.0f);
                human->Update(kStep);
                other->Update(kStep);
                physics->Update();
                most[0] = std::max(most[0], TiltDegrees(*human));
                most[1] = std::max(most[1], TiltDegrees(*other));
                const D3DXVECTOR3 apart = other->GetPosition() - human->GetPosition();
                closest = std::min(closest, std::hypot(apart.x, apart.y));
                if (CPPlayerParts::Recovery(human).respawnCooldown > cooldowns[0] ||
                    CPPlayerParts::Recovery(other).respawnCooldown > cooldowns[1])
                    ++respawns;
            }
            std::printf(
                "[ demo bump ] %s %.1f to the side: most tilt %.1f, the other car %.1f deg; closest %.1f units\n",
                design, static_cast<double>(offset), static_cast<double>(most[0]), static_cast<double>(most[1]),
                static_cast<double>(closest));
            // The cars met.
            EXPECT_LT(closest, 6.0f);
            EXPECT_LT(most[0], kMostTilt) << "the car driven into the other one";
            EXPECT_LT(most[1], kMostTilt) << "the car driven into";
            EXPECT_EQ(respawns, 0);
        }
    }
}

} // namespace
} // namespace demotest
