#pragma once
// A racer: the scene object of one car in a race, human or computer. It keeps the driver's
// input, the race bookkeeping and the race-time effects; its car (CPCar) does the physics.

#include <functional>
#include <string>
#include <vector>

#include "GameData/PGameData.h"
#include "Platform/Math/D3DXTypes.h"
#include "Render/PRenderSeams.h"
#include "Scene/PGameObject.h"

class CPCar;
class CPLine;
class CPPerspectiveCamera;
class CPRenderBlock;
struct SPParticle;
struct SPParticleDesc;

// A shot the racer hands to the shot manager.
struct SPShotRequest {
    std::string name;
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 direction{0.0f, 0.0f, 0.0f};
    float speed = 0.0f;
    CPGameObject* owner = nullptr;
};

// What the racers launch, emit and play, shown to an observer (a test's) as it happens; the
// real work goes on as well.
struct SPRacerObservers {
    std::function<void(const std::string& sound)> sound;
    std::function<void(const SPShotRequest& shot)> shot;
    std::function<void(const SPParticleDesc& particle)> particle;
};

class CPPlayer : public CPGameObject {
public:
    CPPlayer();
    ~CPPlayer() override;
    CPPlayer(const CPPlayer&) = delete;
    CPPlayer& operator=(const CPPlayer&) = delete;

    int GetSize() const override { return static_cast<int>(sizeof(CPPlayer)); }

    // Driving input of the next frame; ignored while locked.
    void SetCarParams(float throttle, float steering);
    void SetBrake(bool on);
    void SetLocked(bool locked);
    void SetThrottleBlocked(bool blocked);
    void BlockThrottle(float, float);
    void SetNitro(float amount);
    // Every sound of the car but its slam.
    void SetCarSoundVolume(float volume);
    void ApplyImpulseAt(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse);
    // The car's velocity; zero without a car.
    void GetVelocity(float out[4]) const;
    CPCar* GetCar() const;
    void SetFlags(int flags) { m_identity.flags = flags; }
    void SetName(const std::string& name) { m_identity.name = name; }
    bool IsThrottleForward() const { return m_driving.throttle >= 0.0f; }
    bool IsLocked() const { return m_driving.locked; }

    // The frame's work: car frame, super nitro, upside-down time, respawn check, timers, engine
    // heat, controls to the car, the human's hints.
    void Update(float dt);
    // The racer and, near the eye, its shadow into the block when in view (true then); the
    // human's respawn fade.
    bool Render(CPPerspectiveCamera* viewCamera, CPRenderBlock* block);
    // Race bookkeeping back to its start and the shadow built; true.
    bool PrepareForRace();

    // A racer in a race starts with this much health (PrepareForRace); its damage is what it has
    // lost of it, so a racer is a wreck at the damage of 100 exactly when its health is gone.
    static constexpr float kFullHealth = 100.0f;
    static constexpr float kWreckDamage = 100.0f;
    // Smoke of a wreck: one puff every so many seconds.
    static constexpr float kSmokeInterval = 0.5f;

    // Health loss scaled by the difficulty; false once the racer died of it. The damage follows
    // the health, and a racer that it makes a wreck is locked where it stands.
    bool Damage(float amount);
    // What a shot, a strike or an enemy's blow does to the racer: the amount divided by its
    // armour, through Damage. False once the racer died of it.
    bool TakeHit(float amount);
    // The divisor of the armour the human's car set-up carries (the catalog's value); 1 for a
    // computer racer, a car without armour or an armour without a usable value.
    float ArmourFactor() const;
    // Health back by the amount, at most to full, and the damage with it; a wreck stays one.
    void Repair(float amount);
    // A bonus crate taken: "repair" gives health (Repair), "ammo" that share of a load to every
    // mounted weapon (a full load at most) and the trigger back to a weapon that had run dry,
    // "nitro" that much nitro meter (at most 100), "money" that much money. The head-up display
    // hears of it; a wreck takes nothing. False when nothing was given.
    bool TakeBonus(const std::string& kind, float amount);
    // The reactions of a wreck in the frame: braked, rear lights out, smoking, dead; the human's
    // defeat told once and, 3 to 20 seconds later, the defeat itself.
    void UpdateWreck(float dt);
    // Out of sight and out of the physics world.
    void Kill();
    // Puts the racer back on the route when it must (or at once when forced and allowed).
    void Respawn(bool force);
    // One frame of the human's respawn fade; the renderer gets the fade level.
    void AdvanceFade(float dt);

    // The weapon kind of a weapon name (9: launches nothing).
    static int WeaponKind(const std::string& name);
    // The shot a weapon kind fires; nullptr for the flamethrower (8), which throws particles, and
    // for kinds that launch nothing.
    static const char* ShotName(int weaponKind);
    void SelectWeapon();
    void SelectPrevWeapon();
    void SelectNextWeapon();
    void StepWeapon(int step);
    // The firing step with the aim point and an optional target.
    void UpdateFiring(const D3DXVECTOR3& aim, const CPSmartPtr<CPGameObject>& target);
    // The flamethrower particles' per-frame hit test (owner: the racer).
    static int TraceHit(IPMMObject* owner, SPParticle* particle);
    void EjectShellCasing(CPGameObject* model);
    // The rounds one shot of the weapon in use costs, as a fraction of a load (infinite when the
    // weapon has no load).
    float ShotCost() const;

    // Tells the helper script while the human has passed the next checkpoint by.
    void MissedCheckpointHint();

    static void SetObservers(SPRacerObservers observers);
    static const SPRacerObservers& Observers();

    // ---- what the rest of the race world tells the racer ---------------------------------------
    // The loader's marks: the human racer, its first route piece, and the "min" and "max" of the
    // car description's "camera" element.
    void SetHuman(bool human) { m_identity.isHuman = human; }
    void SetRouteLine(CPLine* line) { m_standing.routeLine = line; }
    void SetCameraRange(int min, int max) {
        m_identity.cameraMin = min;
        m_identity.cameraMax = max;
    }
    // The race rules: the last checkpoint passed, the start moment's race flag, the route spot the
    // scripts asked for (segment and distance along the route).
    void SetLastCheckpoint(int index) { m_standing.lastCheckpoint = index; }
    void SetRaceFlag(bool on) { m_standing.raceFlag = on; }
    void SetSplinePosition(int segment, float distance) {
        m_standing.splineSegment = segment;
        m_standing.splineDistance = distance;
    }
    // The car's nitro work: the super-nitro time left, and a nitro request ended by the car.
    void SetSuperNitroTime(float seconds) { m_driving.superNitroTime = seconds; }
    void EndNitroRequest() { m_driving.nitroOn = false; }
    // The scripts: a time bonus of so many seconds, the abilities counter.
    void StartTimeBonus(float seconds) { m_driving.bonusTimer = seconds; }
    void SetAbilitiesCount(int count) { m_driving.abilitiesCount = count; }
    // Contacts and attacks: the car touched something other than the floor this frame; the driver
    // knocked out; one more respawn at a checkpoint allowed (a takedown's reward).
    void MarkTouched() { m_condition.touched = true; }
    void KnockOut() { m_condition.knockedOut = true; }
    void GrantRespawn() { m_recovery.respawnCount += 1; }
    // The scripts' weapon controls: the model of the weapon in use found by name (the slot, its
    // kind and what is shown stay); the trigger, which holds only with a weapon in hand and rounds
    // left (the flamethrower's damage tick then starts over, so that its first firing step burns at
    // once); the mine trigger, which holds only while the racer carries mines that are not spent.
    void SetWeaponModel(const std::string& name);
    void SetTrigger(bool pressed);
    void SetMineTrigger(bool pressed);

    // ---- the racer's state, by the part that owns it ------------------------------------------
    // The racer's own operations change it; the rest of the game reads it through the parts'
    // readers below and changes it through the operations above. Tests arrange and inspect it
    // through CPPlayerParts (Racers/PlayerParts.h).

    // Who the racer is: its car model `name` (also its sound-file prefix and the key by which
    // scripts find it), its `flags` (bit 0 light side, bit 1 dark side, bit 2 traffic car, bit 3
    // outside the lap measure), whether it is the human's, and its camera range.
    struct SPRacerIdentity {
        std::string name;
        int flags = 0;
        bool isHuman = false;
        int cameraMin = 0;
        int cameraMax = 0;
    };

    // The driver's input handed to the car every frame, the nitro, the engine heat and the
    // race-time timers of the driving.
    struct SPRacerDriving {
        float steering = 0.0f;
        float throttle = 0.0f;
        bool locked = false;
        bool throttleBlocked = false;
        bool nitroOn = false;
        float superNitroTime = 0.0f;
        float superNitroCharge = 0.0f;
        float engineTemperature = 0.0f;
        // Engine heat per second of throttle and cooling per second without: 40 s of full
        // throttle reach the 0.8 warning.
        float engineHeatRate = 0.02f;
        float engineCoolRate = 0.05f;
        float bonusTimer = 0.0f;
        float slamTimer = 0.0f;
        int abilitiesCount = 0;
    };

    // The weapon in use, its muzzle flares and aim, the ammunition of the three slots, the mines
    // and the trigger.
    struct SPRacerWeapons {
        int weaponSlot = 0;
        std::string weaponName;
        bool outOfAmmo = false;
        bool minesEmpty = false;
        CPSmartPtr<CPGameObject> weaponModel;
        CPSmartPtr<CPGameObject> muzzleFlares[4];
        int flareIndex = 3;
        std::string mineElement;
        float flareTime = 0.0f;
        bool flareShown = false;
        D3DXVECTOR3 aimPoint{0.0f, 0.0f, 0.0f};
        float ammo[3] = {1.0f, 1.0f, 1.0f};
        SPWeaponInfo weaponInfo;
        // The mine record the head-up display reads its mine count from (value 4); nothing in
        // the race fills it yet.
        SPMineInfo mineInfo;
        bool mineShot = false;
        bool hasMines = false;
        bool firing = false;
        int weaponKind = 0;
        // Below 0: the trigger may fire; counted down by the update.
        float fireCooldown = -1.0f;
        // What the flamethrower touched since the last firing step, each once.
        std::vector<CPSmartPtr<CPGameObject>> hitObjects;
        float ammoFactor = 1.0f;
        float rateFactor = 1.0f;
        float flameTick = 0.0f;
        float barrelAngle = 0.0f;
        float mineFactor = 1.0f;
    };

    // Health and damage, death and the defeat it brings, and what befell the car this frame.
    struct SPRacerCondition {
        float health = 100000.0f;
        float damage = 0.0f;
        bool dead = false;
        bool deathReported = false;
        bool knockedOut = false;
        bool touched = false;
        bool gloom = false;
        float smokeTimer = 0.0f;
        // "proigrish!" has gone to the race interface for this racer.
        bool defeatSent = false;
        // Seconds since the defeat message; 666 once "defeat" has gone to "main".
        float defeatTimer = 0.0f;
    };

    // The respawn bookkeeping: the stuck test, the upside-down time, the respawns left and the
    // human's respawn fade.
    struct SPRacerRecovery {
        D3DXVECTOR3 lastPosition{0.0f, 0.0f, 0.0f};
        float unlockedTime = 0.0f;
        float upsideDownTime = 0.0f;
        int respawnCount = 0;
        float respawnCooldown = 0.0f;
        bool usedRespawn = false;
        bool fadeIn = false;
        bool fadeOut = false;
        float fadeTimer = 0.0f;
    };

    // Where the racer stands in the race: its route piece, the last checkpoint it passed, the
    // route spot the scripts asked for, and the race flag of the start moment.
    struct SPRacerStanding {
        CPLine* routeLine = nullptr;
        int lastCheckpoint = -1;
        int splineSegment = 0;
        float splineDistance = 0.0f;
        bool raceFlag = false;
    };

    const SPRacerIdentity& Identity() const { return m_identity; }
    const SPRacerDriving& Driving() const { return m_driving; }
    const SPRacerWeapons& Weapons() const { return m_weapons; }
    const SPRacerCondition& Condition() const { return m_condition; }
    const SPRacerRecovery& Recovery() const { return m_recovery; }
    const SPRacerStanding& Standing() const { return m_standing; }

private:
    friend struct CPPlayerParts;

    SPRacerIdentity m_identity;
    SPRacerDriving m_driving;
    SPRacerWeapons m_weapons;
    SPRacerCondition m_condition;
    SPRacerRecovery m_recovery;
    SPRacerStanding m_standing;

    // The ground shadow and the terrain triangles under the racer for its decal.
    CPSmartPtr<CPGameObject> m_shadow;
    CPSmartPtr<SPTriangleSet> m_shadowTriangles;
};
