/*
 * Gives a scene object its enemy behaviour: it reads the settings from an "enemy" XML element,
 * keeps a static list of live enemy objects, and reacts to the object's animation events and to
 * damage. The constructor adds the owner to the list and the destructor takes it out. When a
 * play-once attack animation reaches its report frame, OnAnimationReport runs Melee or Fire. When
 * an animation stops, OnAnimationStopped picks what plays next. OnDamage lowers health and, on the
 * first lethal hit, pays the reward, may scatter gibs and reports the death once. Melee and Fire
 * use FacingTurn to turn offsets written for referenceFacing onto the object's current heading.
 */
#include "World/Shots/PEnemy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <tinyxml.h>

#include "Framework/CommandRouter.h"
#include "Framework/PStringSplitter.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/NumberText.h"
#include "Platform/System/Random.h"
#include "Scene/PGameObject.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Shots/CombatQueries.h"
#include "World/Shots/PShot.h"
#include "World/Shots/PShotManager.h"
#include "World/Shots/WorldTables.h"

namespace {

// The enemy attacks at most this many different blows.
constexpr int kMaxMelee = 2;

// A fraction of ENGINE_RAND_MAX, used below as a random factor for angles and spreads.
float Uniform() { return static_cast<float>(Platform::EngineRand()) / static_cast<float>(Platform::ENGINE_RAND_MAX); }

void Spawn(const std::string& name, const D3DXVECTOR3& position, const D3DXVECTOR3& direction) {
    // Does nothing when there is no shot manager.
    if (CPShotManager* manager = CPShotManager::GetInstance()) manager->Spawn(name, position, direction, -1.0f);
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    const float length = D3DXVec3Length(&v);
    // A zero, infinite or NaN length returns the input unchanged, so a zero vector stays zero
    // instead of dividing by zero.
    return length > 0.0f && std::isfinite(length) ? v / length : v;
}

// The direction turned away from itself by the angle about a direction chosen by phi.
D3DXVECTOR3 Scatter(const D3DXVECTOR3& direction, float angle, float phi) {
    // Two unit vectors across the direction.
    const D3DXVECTOR3 helper = std::fabs(direction.z) < 0.9f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(1, 0, 0);
    // The helper is z unless the direction lies close to z, so the cross product with it never
    // comes out near zero.
    D3DXVECTOR3 u;
    D3DXVec3Cross(&u, &direction, &helper);
    u = Normalised(u);
    D3DXVECTOR3 v;
    // v is perpendicular to both direction and u, so u and v span the plane across the direction.
    D3DXVec3Cross(&v, &direction, &u);
    // An axis across the direction, swept round it by phi; turning the direction by angle about it
    // tilts it that far. For example, angle 0.1 gives a cone of 0.1 rad.
    const D3DXVECTOR3 axis = u * std::cos(phi) + v * std::sin(phi);
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &direction, &turn);
    return out;
}

// TransformNormal ignores the matrix's translation, so only the rotation is applied.
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

// Attribute readers: a missing or bad value keeps what is there.
void ReadNumber(const TiXmlElement& element, const char* name, float& value) {
    const char* text = element.Attribute(name);
    float parsed = 0.0f;
    if (text && ParseTableNumber(text, parsed)) value = parsed;
}

void ReadInt(const TiXmlElement& element, const char* name, int& value) {
    const char* text = element.Attribute(name);
    int parsed = 0;
    if (text && ParseTableInt(text, parsed)) value = parsed;
}

void ReadText(const TiXmlElement& element, const char* name, std::string& value) {
    if (const char* text = element.Attribute(name)) value = text;
}

void ReadFlag(const TiXmlElement& element, const char* name, bool& value) {
    const char* text = element.Attribute(name);
    if (!text) return;
    const std::string word = text;
    // The comparisons are case-sensitive; any other word leaves the value as it was.
    if (word == "1" || word == "true" || word == "yes" || word == "on") value = true;
    if (word == "0" || word == "false" || word == "no" || word == "off") value = false;
}

// "x,y,z": all three finite numbers, or the value stays.
void ReadVector(const TiXmlElement& element, const char* name, D3DXVECTOR3& value) {
    const char* text = element.Attribute(name);
    if (!text) return;
    const std::vector<std::string> parts = SplitTokens(text, ",", false);
    // "1,2" or "1,2,3,4" leaves the value unchanged.
    if (parts.size() != 3) return;
    D3DXVECTOR3 parsed;
    if (!ParseTableNumber(parts[0], parsed.x) || !ParseTableNumber(parts[1], parsed.y) ||
        !ParseTableNumber(parts[2], parsed.z))
        return;
    value = parsed;
}

// Builds enemy records through MakeEnemyRecord; GetEnemyRecordMaker hands out this single
// instance.
class CPEnemyRecordMaker final : public IPEnemyMaker {
public:
    std::unique_ptr<IPEnemyHooks> Make(CPGameObject& object) override { return MakeEnemyRecord(object); }
};

CPEnemyRecordMaker g_enemyMaker;

} // namespace

namespace {

// A function-local static is built on first use, so records made at any point find the list ready.
std::vector<CPGameObject*>& EnemyObjects() {
    static std::vector<CPGameObject*> objects;
    return objects;
}

} // namespace

const std::vector<CPGameObject*>& LiveEnemyObjects() { return EnemyObjects(); }

// The list holds plain pointers, so the record must be destroyed before its object; each record
// adds its owner once.
CPEnemy::CPEnemy(CPGameObject& owner) : object(&owner) { EnemyObjects().push_back(&owner); }

CPEnemy::~CPEnemy() {
    std::vector<CPGameObject*>& objects = EnemyObjects();
    // Erases only the first match, which is this record's single entry.
    const auto at = std::find(objects.begin(), objects.end(), object);
    if (at != objects.end()) objects.erase(at);
}

void CPEnemy::Read(const TiXmlElement& element) {
    ReadText(element, "name", name);
    ReadText(element, "kind", kind);
    ReadNumber(element, "health", health);
    ReadInt(element, "reward", reward);
    ReadText(element, "effect", effectName);
    ReadFlag(element, "gibs", gibs);
    ReadNumber(element, "gibheight", gibHeight);
    ReadFlag(element, "ignoredamage", ignoresDamage);
    // Unlike ReadFlag, any value other than "off" turns the report back on.
    if (const char* report = element.Attribute("deathreport")) deathReportOff = std::strcmp(report, "off") == 0;
    ReadInt(element, "fireframe", fireReportFrame);
    ReadVector(element, "muzzle", muzzleOffset);
    // The facing is read into a copy so that a zero-length value can be rejected below.
    D3DXVECTOR3 facing = referenceFacing;
    ReadVector(element, "facing", facing);
    // A facing without length cannot be turned onto anything: the default stays.
    if (D3DXVec3Length(&facing) > 0.0f) referenceFacing = Normalised(facing);
    if (const char* hit = element.Attribute("hit1")) sounds["hit1"] = hit;
    if (const char* hit = element.Attribute("hit2")) sounds["hit2"] = hit;

    int meleeRead = 0;
    for (const TiXmlElement* child = element.FirstChildElement("melee"); child && meleeRead < kMaxMelee;
         child = child->NextSiblingElement("melee")) {
        // Pre-increment fills melee[1] first, then melee[2]. The loop condition stops at
        // kMaxMelee, so a third "melee" child is ignored and index 0 is never written.
        SPMeleeRecord& record = melee[++meleeRead];
        ReadInt(*child, "frame", record.reportFrame);
        ReadVector(*child, "reach", record.reach);
        ReadVector(*child, "push", record.push);
        ReadNumber(*child, "impulse", record.impulse);
        ReadNumber(*child, "damage", record.damage);
    }
    // With no "melee" child the count is still 1, so the default melee[1] is used.
    meleeCount = std::max(1, meleeRead);
    for (const TiXmlElement* child = element.FirstChildElement("state"); child;
         child = child->NextSiblingElement("state")) {
        const char* numberText = child->Attribute("number");
        const char* valueText = child->Attribute("value");
        int number = 0;
        int value = 0;
        // Both attributes must parse. A repeated number overwrites the earlier value.
        if (!numberText || !valueText || !ParseTableInt(numberText, number) || !ParseTableInt(valueText, value))
            continue;
        stateMap[number] = value;
    }
}

void CPEnemy::PlayAnimation(const std::string& animationName, bool once, bool force, int reportFrame) {
    // Without force, asking for the animation already set does nothing, so a looping animation is
    // not restarted on every call.
    if (animation.name == animationName && !force) return;
    SPAnimationRequest request;
    request.name = animationName;
    request.speed = 1.0f;
    request.loopLimit = 0;
    request.reportFrame = -1;
    request.timeOffset = 0.0f;
    // Only a play-once request carries a report frame; a looping one keeps -1.
    if (once) {
        request.loopLimit = 1;
        request.reportFrame = reportFrame;
    }
    animation = request;
    object->SetAnimation(request, false);
}

void CPEnemy::FollowRequest(const SPAnimationRequest& request) {
    animation = request;
    // The record keeps no listener of the script's: its events go to the script by the object.
    animation.reportTarget = nullptr;
}

// The model's -y axis, turned by the object's rotation.
D3DXVECTOR3 CPEnemy::Forward() const {
    D3DXMATRIX rotation;
    const D3DXQUATERNION q = object->GetRotationQuaternion();
    D3DXMatrixRotationQuaternion(&rotation, &q);
    return Turned(D3DXVECTOR3(0.0f, -1.0f, 0.0f), rotation);
}

D3DXMATRIX CPEnemy::FacingTurn() const {
    D3DXVECTOR3 d = Forward();
    d.z = 0.0f;
    d = Normalised(d);
    const float dot = D3DXVec3Dot(&d, &referenceFacing);
    // The unsigned angle between the flattened heading and referenceFacing; clamping keeps acos
    // defined when rounding pushes dot slightly past ±1.
    float angle = std::fabs(dot) < 0.0001f ? 0.0f : std::acos(std::clamp(dot, -1.0f, 1.0f));
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &referenceFacing, &d);
    // The sign comes from the z of the cross product. For example, reference (0,-1,0) and heading
    // (-0.707,-0.707,0) give dot 0.707 and cross z -0.707, so the angle is -π/4, and turning
    // (0,-1,0) by it gives the heading.
    if (cross.z < 0.0f) angle = -angle;
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, angle);
    return turn;
}

void CPEnemy::OnAnimationReport() {
    // Dispatches on the name of the current animation; reports from any other animation are
    // ignored.
    if (animation.name == "melee1") {
        Melee(1);
    } else if (animation.name == "melee2") {
        Melee(2);
    } else if (animation.name == "fire") {
        Fire();
    }
}

void CPEnemy::Melee(int n) {
    const SPMeleeRecord& record = melee[n];
    const D3DXVECTOR3 e = object->GetPosition();
    const D3DXMATRIX m = FacingTurn();
    const D3DXVECTOR3 h = e + Turned(record.reach, m);
    const D3DXVECTOR3 push = Turned(record.push, m);
    // The first blow of an "explosion" enemy blows up at its reach point and sets the death state.
    // It reports the death but pays no reward and counts no kill.
    if (n == 1 && kind == "explosion") {
        // A self-destroying enemy goes off whether the player is in reach or not.
        Spawn("rocket_exp2", h, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
        // The value that stateMap gives state 4; a missing entry reads as 0.
        stateValue = StateOf(4);
        stateTimer = 0.0f;
        ReportDeath();
        return;
    }
    CPLevel* level = CPLevel::GetInstance();
    CPGameObject* player = level ? level->Racers().player : nullptr;
    if (!player) return;
    D3DXVECTOR3 toPlayer = Normalised(player->GetPosition() - e);
    SPRayPick pick;
    // A level ray from the enemy's x,y at height 1.5 towards the player, as long as the reach
    // vector; a reach of (0,-2,0) gives a distance of 2.
    pick.origin = D3DXVECTOR3(e.x, e.y, 1.5f);
    pick.direction = Normalised(D3DXVECTOR3(toPlayer.x, toPlayer.y, 0.0f));
    pick.distance = D3DXVec3Length(&record.reach);
    pick.excluded = object;
    // A player straight above or below leaves no level direction, so no blow lands.
    if (D3DXVec3Length(&pick.direction) <= 0.0f) return;
    CombatRayTest(pick);
    // The blow lands only if the first thing the ray meets belongs to the player; anything in
    // between blocks it.
    if (pick.hitOwner.Get() != player) return;
    PlayHitSound(n == 1 ? "hit1" : "hit2");
    if (auto* racer = dynamic_cast<CPPlayer*>(player)) racer->ApplyImpulseAt(h, push * record.impulse);
    // Damage is applied at the turned reach point, not where the ray hit.
    CombatDamage(player, h, h, record.damage);
}

void CPEnemy::Fire() {
    CPLevel* level = CPLevel::GetInstance();
    CPGameObject* player = level ? level->Racers().player : nullptr;
    if (!player) return;
    // The muzzle offset is written for referenceFacing, so it is turned onto the current heading.
    const D3DXVECTOR3 q = object->GetPosition() + Turned(muzzleOffset, FacingTurn());
    // Aims 0.3 above the player's position.
    const D3DXVECTOR3 aim = Normalised(player->GetPosition() + D3DXVECTOR3(0.0f, 0.0f, 0.3f) - q);
    if (kind == "hmgun") {
        const float angle = Uniform() * 0.1f;
        const float phi = Uniform() * 2.0f * D3DX_PI;
        Spawn("trasser22", q, Scatter(aim, angle, phi));
    } else if (kind == "rocket") {
        std::string shot = "plazma_shot2";
        // Every third rocket-kind shot is a coin toss between "srocket2" and "plazma_shot2", and
        // then the counter resets; shots 1 and 2 are always plasma. Kinds not named here fire
        // nothing.
        if (++rocketCounter == 3) {
            shot = Platform::EngineRand() % 2 == 0 ? "srocket2" : "plazma_shot2";
            rocketCounter = 0;
        }
        Spawn(shot, q, aim);
    } else if (kind == "plasma") {
        Spawn("plazma_shot2", q, aim);
    } else if (kind == "mgun" || kind == "lgun") {
        Spawn("trasser21", q, aim);
    } else if (kind == "shotgun") {
        // Eight pellets, each tilted by up to 0.4 rad in a random direction.
        for (int i = 0; i < 8; ++i) {
            const float angle = Uniform() * 0.4f;
            const float phi = Uniform() * 2.0f * D3DX_PI;
            Spawn("trasser23", q, Scatter(aim, angle, phi));
        }
    }
}

void CPEnemy::OnAnimationStopped() {
    // A copy is needed because PlayAnimation below replaces animation.
    const std::string stopped = animation.name;
    if (stopped == "melee1" || stopped == "melee2") {
        // The record holds two blows whatever a caller wrote into the count.
        const int n = Platform::EngineRand() % std::clamp(meleeCount, 1, kMaxMelee) + 1;
        meleeName = Platform::FormatC("melee%d", n);
        // Force lets the same blow play again straight after itself.
        PlayAnimation(meleeName, true, true, melee[n].reportFrame);
    } else if (stopped == "fire") {
        // The fire animation repeats only while firing is 1.
        if (firing == 1) PlayAnimation("fire", true, true, fireReportFrame);
    } else if (stopped == "fire_in") {
        PlayAnimation("fire", true, true, fireReportFrame);
        firing = 1;
    } else if (stopped == "fire_out") {
        // Ending the fire sequence moves to the value stateMap gives state 1 and restarts the
        // state timer.
        stateTimer = 0.0f;
        stateValue = StateOf(1);
        firing = 0;
    } else if (stopped == "death1" || stopped == "death2") {
        // The body stays, but rays pass through it.
        object->SetCollision(false);
    }
}

void CPEnemy::PlayHitSound(const std::string& key) {
    CNAudio* audio = CNAudio::GetInstance();
    if (!audio) return;
    // Indexing sounds with a missing key adds an empty entry.
    CPSmartPtr<CNSound> sound = audio->GetSound(sounds[key]);
    if (!sound) return;
    // A sound that is still playing is restarted, so each hit is heard from the start.
    if (sound->IsPlaying()) {
        sound->Stop();
        sound->Rewind();
    }
    sound->Play(0, 0);
}

void CPEnemy::ReportDeath() {
    // Reports at most once, and never when the "deathreport" attribute was "off".
    if (deathReported || deathReportOff) return;
    const D3DXVECTOR3& p = object->GetPosition();
    // The argument is the name followed by the position to two decimals, for example
    // ",1.00,2.50,0.00".
    RouteCommandByCategory("level", "enemy_death",
                           name + "," +
                               Platform::FormatC("%.2f,%.2f,%.2f", static_cast<double>(p.x), static_cast<double>(p.y),
                                                 static_cast<double>(p.z)));
    deathReported = true;
}

void CPEnemy::OnDamage(const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount, bool noEffect,
                       bool silent) {
    if (ignoresDamage) return;
    // Once the race is over an enemy takes no more hits: its death would pay its reward and count
    // a kill for a race that has ended.
    const CPLevel* level = CPLevel::GetInstance();
    if (level && level->Clock().raceOver) return;
    // Only an oily enemy feels a silent hit.
    if (silent && effectName != "oil1") return;
    health -= amount;
    // The effect points back against the shot and is scaled by the damage amount.
    if (!noEffect) Spawn(effectName, point, -direction * amount);
    // A health of exactly 0 counts as dead.
    if (health > 0.0f) return;
    // deathDone makes the reward, the kill count and the gibs happen once. Later hits on the body
    // still reset the death state below.
    if (!deathDone) {
        if (CPGameData* data = GetGameData()) {
            data->money += static_cast<float>(reward);
            // The new total money is sent to the "gamemenu" receiver with two decimals.
            RouteCommandByName("gamemenu", "change_money", Platform::FormatC("%.2f", static_cast<double>(data->money)));
            ++data->kills;
        }
        // Gibs come only from an enemy with the blood effect. The body is hidden and 5 to 9 gibs
        // fly along randomly turned up vectors.
        if (gibs && effectName == "blood1") {
            object->SetVisible(false);
            const D3DXVECTOR3 origin = object->GetPosition() + D3DXVECTOR3(0.0f, 0.0f, gibHeight);
            const int count = Platform::EngineRand() % 5 + 5;
            for (int i = 0; i < count; ++i) {
                const float yaw = Uniform() * 2.0f * D3DX_PI;
                const float pitch = Uniform() * 2.0f * D3DX_PI;
                const float roll = Uniform() * 2.0f * D3DX_PI;
                D3DXMATRIX turn;
                D3DXMatrixRotationYawPitchRoll(&turn, yaw, pitch, roll);
                const char* gib = Platform::EngineRand() % 2 == 1 ? "gib1" : "gib2";
                Spawn(gib, origin, Turned(D3DXVECTOR3(0.0f, 0.0f, 1.0f), turn));
            }
        }
        ReportDeath();
        deathDone = true;
    }
    stateValue = StateOf(4);
    stateTimer = 0.0f;
}

std::unique_ptr<IPEnemyHooks> MakeEnemyRecord(CPGameObject& object) {
    const TiXmlElement* root = object.GetDescription().RootElement();
    if (!root) return nullptr;
    // Either the root itself or its first "enemy" child; any other description gives nullptr.
    const TiXmlElement* element = root->ValueStr() == "enemy" ? root : root->FirstChildElement("enemy");
    if (!element) return nullptr;
    auto record = std::make_unique<CPEnemy>(object);
    // The constructor has already registered the object, so the record is in LiveEnemyObjects
    // before its settings are read.
    record->Read(*element);
    return record;
}

IPEnemyMaker& GetEnemyRecordMaker() { return g_enemyMaker; }
