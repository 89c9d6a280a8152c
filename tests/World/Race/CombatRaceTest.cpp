// Races with consequences, headless in the task kernel: the player's car script fires its gun
// at the opponent until the opponent is a wreck that stops, smokes and drops out of the
// standings while the player goes on to win; a turret beside the start fires at the player's car
// until it is a wreck, and the race tells the player of the defeat and "main" of its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HeadlessRace.h"
#include "Scene/PParticleDesc.h"
#include "World/Level/LevelParts.h"
#include "World/Racers/PlayerParts.h"
#include "World/Shots/PEnemy.h"

namespace {

using kxrace::RaceResult;
using kxrace::RaceTrack;

constexpr int kPassLimit = 60 * 240;

// The player's car script: once the race runs it takes its first weapon in hand and aims at the
// nearest racer of the light side, holding the trigger while that racer is 15 to 50 units away
// (not while the cars stand side by side at the start); it keeps every command it reads.
constexpr const char* kGunner = "received = {}\n"
                                "local count = 0\n"
                                "local racer = nil\n"
                                "local armed = false\n"
                                "while true do\n"
                                "  while SetNextCommand(globalObject) do\n"
                                "    local entry = GetCurrentCommand(globalObject)\n"
                                "    local params = {GetCurrentParams(globalObject)}\n"
                                "    if entry == 'add_object' then racer = StringToPointer(params[1]) end\n"
                                "    for i = 1, table.getn(params) do entry = entry .. '|' .. params[i] end\n"
                                "    count = count + 1\n"
                                "    received[count] = entry\n"
                                "  end\n"
                                "  if racer and IsRaceStarted() then\n"
                                "    if not armed then armed = true SetNextWeapon(racer) end\n"
                                "    local px, py, pz = GetPlayerPosition()\n"
                                "    local x, y, z, target, d = GetNearestSolvanePlayer(px, py, pz, false)\n"
                                "    if target and d > 15 and d < 50 then\n"
                                "      SetWeaponPos(x, y, z, target)\n"
                                "      SetShot(racer, true)\n"
                                "    else\n"
                                "      SetShot(racer, false)\n"
                                "    end\n"
                                "  end\n"
                                "  Update()\n"
                                "end\n";

// The human's car with a gun on its roof and the gun's four muzzle flares ahead of the car; it
// carries the car script, as the demo's cars do.
void ArmTheHumansCar(kxtest::RaceFixture& race) {
    CPGameData& data = race.store.Data();
    data.realCar.weapons = {"mgun", "", ""};
    SPWeaponInfo gun;
    gun.value1 = 1;
    gun.value6 = 200;
    gun.value7 = 8.0f;
    data.weaponCatalog.byName["mgun"] = gun;
    data.weaponCatalog.items.emplace_back("mgun", gun);
    const std::string description = race.carDescription;
    race.models["zil_130_.rdf"] = [description] {
        CPSmartPtr<CPGameObject> car = kxtest::MakeCarObject("zil_130_.rdf", description);
        CPSmartPtr<CPGameObject> model(new CPGameObject("mgun"));
        model->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 1.0f));
        car->AddChild(model);
        for (const char* suffix : {"", "_01", "_02", "_03"}) {
            CPSmartPtr<CPGameObject> flare(new CPGameObject(std::string("flare_mgun") + suffix));
            flare->SetPosition(D3DXVECTOR3(0.0f, -3.0f, 0.0f));
            model->AddChild(flare);
        }
        if (CPScriptManager* scripts = CPScriptManager::GetInstance()) car->SetScript(scripts->GetScript("jeep"));
        return car;
    };
}

// The cars of the race's fixture are boxes without the part boxes shots meet: each racer gets
// one as long and wide as its body.
void GiveHitBoxes(CPLevel& level) {
    std::vector<CPPlayer*> racers{CPLevelParts::Racers(level).humanRacer.Get()};
    for (const CPSmartPtr<CPPlayer>& opponent : CPLevelParts::Racers(level).opponents) racers.push_back(opponent.Get());
    for (CPPlayer* racer : racers) {
        if (!racer || !racer->PartBoxes().empty()) continue;
        CPOrientedBox box(D3DXVECTOR3(0.0f, 0.0f, 0.5f), D3DXVECTOR3(1.0f, 2.0f, 1.0f));
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        box.SetLocalMatrix(identity);
        racer->PartBoxes().push_back(box);
        racer->UpdateTransform();
    }
}

struct Smoke {
    Smoke() {
        CPPlayer::SetObservers({nullptr, nullptr, [this](const SPParticleDesc& p) {
                                    if (p.name == "smoke3car") ++puffs;
                                }});
    }
    ~Smoke() { CPPlayer::SetObservers({}); }
    int puffs = 0;
};

// How many times the race sent the command to the target, with those parameters.
int Sent(const RaceResult& r, const std::string& target, const std::string& command, const std::string& params = "") {
    int n = 0;
    for (const kxtest::SentCommand& c : r.sent) n += c.target == target && c.command == command && c.params == params;
    return n;
}

TEST(CombatRace, ThePlayersFireWrecksTheOpponentWhichStopsSmokesAndLeavesTheStandings) {
    Smoke smoke;
    RaceTrack track;
    track.scripts["jeep"] = kGunner;
    track.carScript = "jeep";
    track.shotTable = "trasser11;projectile;none;320;1.2;0;25;0;none;none;0;none;0;none\n";
    track.prepare = ArmTheHumansCar;
    int wreckedAt = -1;
    int smokeAtWreck = 0;
    // Ten seconds after the wreck, when its slide is over, and ten seconds after that.
    float settledProgress = 0.0f;
    D3DXVECTOR3 settledPlace(0.0f, 0.0f, 0.0f);
    int smokeSettled = 0;
    float laterProgress = -1.0f;
    float laterMove = -1.0f;
    int smokeLater = 0;
    // Whether the wreck lies on its wheels then, where the hold can act.
    bool onWheels = false;
    track.onPass = [&](CPLevel& level, int pass) {
        GiveHitBoxes(level);
        CPPlayer& opponent = *CPLevelParts::Racers(level).opponents[0];
        // The opponent is of the light side, so the gunner finds it.
        CPPlayerParts::Identity(opponent).flags |= 1;
        CPGameData* data = GetGameData();
        const float progress = static_cast<float>(data->racerLaps["0"].currentLap * data->racerLaps["0"].progressKey);
        if (wreckedAt < 0 && CPPlayerParts::Condition(opponent).dead) {
            wreckedAt = pass;
            smokeAtWreck = smoke.puffs;
        }
        if (wreckedAt >= 0 && pass == wreckedAt + 600) {
            settledProgress = progress;
            settledPlace = opponent.GetPosition();
            smokeSettled = smoke.puffs;
        }
        if (wreckedAt >= 0 && pass == wreckedAt + 1200) {
            // Ten seconds on: where it was, as far on as it was, still smoking.
            laterProgress = progress;
            const D3DXVECTOR3 moved = opponent.GetPosition() - settledPlace;
            laterMove = D3DXVec3Length(&moved);
            smokeLater = smoke.puffs;
            const CPCar* car = opponent.GetCar();
            for (int w = 0; car && w < 4; ++w) onWheels = onWheels || car->IsOnGround(w);
        }
        return false;
    };
    const RaceResult r = kxrace::RunRace(track, kPassLimit);
    ASSERT_TRUE(r.loaded) << r.loadError;
    ASSERT_GE(wreckedAt, 0) << "the opponent was never wrecked";
    std::printf("[ combat ] the opponent was wrecked %.2f s after the start\n", (wreckedAt - r.startPass) / 60.0);
    EXPECT_LT(wreckedAt - r.startPass, 60 * 30);
    EXPECT_GE(smokeAtWreck, 1);
    EXPECT_GE(smokeSettled, smokeAtWreck + 19) << "a puff every half second";
    EXPECT_GE(smokeLater, smokeSettled + 19) << "a puff every half second";
    // The hold brakes its slide to a stop; from then on it stands. A wreck the shots threw onto
    // its roof or its side has no wheel on the road for the hold: the ground's friction on its
    // body holds it there.
    EXPECT_GE(laterMove, 0.0f);
    std::printf("[ combat ] the wreck lies %s and moved %.2f units in its last ten seconds\n",
                onWheels ? "on its wheels" : "on its body", static_cast<double>(laterMove));
    EXPECT_LT(laterMove, 1.5f) << "the wreck is held where it stands";
    EXPECT_EQ(laterProgress, settledProgress) << "a wreck goes no further round the ring";
    // The human finishes first; the wreck takes no place.
    ASSERT_GE(r.resultPass, 0);
    EXPECT_EQ(r.podium[0], 10);
    EXPECT_EQ(std::count(r.podium.begin(), r.podium.end(), 0), 0);
    EXPECT_EQ(Sent(r, "game_interface", "place", "1st"), 1);
    // No defeat for the player.
    EXPECT_EQ(Sent(r, "game_interface", "show_message", "proigrish!"), 0);
}

const char* const kTurret = R"(<?xml version="1.0"?>
<enemy name="turret" kind="hmgun" health="120" reward="50" effect="none" fireframe="2" muzzle="0,-3,1.8"
       facing="0,-1,0"/>
)";

TEST(CombatRace, TheTurretsFireWrecksThePlayerWhoIsToldOfTheDefeat) {
    RaceTrack track;
    track.shotTable = "trasser22;projectile;none;260;1.5;0;40;0;none;none;0;none;0;none\n";
    track.prepare = [](kxtest::RaceFixture& race) {
        race.store.Write("Data/Descriptions/turret.xml", kTurret);
        // The player's car is of the kind that races outside the opponents' lap measure.
        race.store.Data().playerType = 9;
    };
    CPSmartPtr<CPGameObject> turret;
    int wreckedAt = -1;
    int defeatAt = -1;
    track.onPass = [&](CPLevel& level, int pass) {
        GiveHitBoxes(level);
        CPPlayer& human = *CPLevelParts::Racers(level).humanRacer;
        if (!turret) {
            // Beside the start, facing the player's car, standing in the scene as the scripts
            // leave one.
            turret = CPSmartPtr<CPGameObject>(new CPGameObject("turret"));
            turret->SetDescriptionFile("turret.xml");
            EXPECT_TRUE(turret->LoadDescription());
            CPOrientedBox box(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1.4f, 1.4f, 1.1f));
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            box.SetLocalMatrix(identity);
            turret->PartBoxes().push_back(box);
            turret->SetPosition(human.GetPosition() + D3DXVECTOR3(12.0f, 0.0f, 0.0f));
            turret->UpdateTransform();
            turret->AddToScene(200);
        }
        auto* record = dynamic_cast<CPEnemy*>(turret->GetEnemy());
        EXPECT_NE(record, nullptr);
        if (!record) return true;
        // Its "fire" animation reports five times a second while the race runs.
        if (CPLevelParts::Clock(level).raceStarted && pass % 12 == 0) {
            record->animation.name = "fire";
            record->OnAnimationReport();
        }
        if (wreckedAt < 0 && CPPlayerParts::Condition(human).dead) wreckedAt = pass;
        if (defeatAt < 0 && CPPlayerParts::Condition(human).defeatTimer == 666.0f) defeatAt = pass;
        return defeatAt >= 0;
    };
    const RaceResult r = kxrace::RunRace(track, kPassLimit);
    if (turret) turret->RemoveFromScene();
    turret = nullptr;
    ASSERT_TRUE(r.loaded) << r.loadError;
    ASSERT_GE(wreckedAt, 0) << "the player was never wrecked";
    ASSERT_GE(defeatAt, 0) << "the defeat never went to main";
    const double wait = (defeatAt - wreckedAt) / 60.0;
    std::printf("[ combat ] the player was wrecked %.2f s after the start; the defeat came %.2f s later\n",
                (wreckedAt - r.startPass) / 60.0, wait);
    EXPECT_GE(wait, 3.0 - 1.0 / 60.0);
    EXPECT_LE(wait, 20.0);
    // The defeat message once, the car script's end of the race, the death, and the defeat.
    EXPECT_EQ(Sent(r, "game_interface", "show_message", "proigrish!"), 1);
    EXPECT_EQ(Sent(r, "jeep", "game_over"), 1);
    EXPECT_EQ(Sent(r, "main", "player_dead"), 1);
    EXPECT_EQ(Sent(r, "main", "defeat"), 1);
    EXPECT_GE(Sent(r, "gamemenu", "update_game_interface"), 3);
    // The scripts read them: the defeat message, the end of the car's controls, the death and
    // the defeat that ends the race for "main".
    const auto read = [&r](const std::string& script, const std::string& entry) {
        const auto it = r.received.find(script);
        return it != r.received.end() && std::find(it->second.begin(), it->second.end(), entry) != it->second.end();
    };
    EXPECT_TRUE(read("game_interface", "show_message|proigrish!"));
    EXPECT_TRUE(read("main", "defeat") || read("main", "defeat|"));
}

} // namespace
