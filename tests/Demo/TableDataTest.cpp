// The demo's tables read through their own readers: the shots (every name the racers and the
// enemies fire, their models, follow-up shots, particle batches and sounds all there), the enemy
// types, the shop catalogs (every weapon a car can mount), the text table (the race's message
// keys), the particle tables (every batch the race world emits), the mission of level one with
// its source on the level, and the turret with its animations and enemy record.
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "DemoRoot.h"
#include "Framework/CommandRouter.h"
#include "Framework/PStringSplitter.h"
#include "Framework/PTaskKernel.h"
#include "Framework/PTextReader.h"
#include "Framework/StartupRegistry.h"
#include "GameData/PGameData.h"
#include "Render/PPlanarShadowSource.h"
#include "Render/PRenderSeams.h"
#include "Scene/PAnimatedObject.h"
#include "Scene/PAnimationLibrary.h"
#include "Scene/PGameObject.h"
#include "Scene/SceneInterfaces.h"
#include "World/Binding/PPhysics.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/RaceWorldStartup.h"
#include "World/Racers/PAITask.h"
#include "World/Racers/PPlayer.h"
#include "World/Shots/WorldTables.h"
#include "support/RecordingRouter.h"

namespace demotest {
namespace {

// The first field of every meaningful line of a table split at `separator`.
std::set<std::string> FirstFields(const std::string& path, const char* separator) {
    const std::string text = ReadThroughFileLayer(path);
    CPTextReader reader(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
    std::set<std::string> names;
    while (reader.ReadNextLine()) {
        CPStringSplitter splitter(reader.GetLine(), separator, true);
        std::string name;
        splitter.NextToken(name);
        names.insert(name);
    }
    return names;
}

class DemoTables : public DemoRoot {
protected:
    void SetUp() override {
        DemoRoot::SetUp();
        if (HasFatalFailure()) return;
        InstallRaceWorld(registry);
        SetCommandRouter(&router);
    }
    void TearDown() override {
        CPLevel::SetModelLoader(nullptr);
        SetCommandRouter(nullptr);
        SetPhysicDataMaker(nullptr);
        SetEnemyMaker(nullptr);
        SetRaceWorld(nullptr);
        SetPlanarShadowSource(nullptr);
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        DemoRoot::TearDown();
    }
    bool Meshes(const std::string& file) { return !ReadThroughFileLayer("Data/Meshes/" + file).empty(); }

    SPStartupRegistry registry;
    kxtest::RecordingRouter router;
    CPAnimationLibrary library;
};

TEST_F(DemoTables, EveryShotIsCompleteAndEveryFiredNameIsThere) {
    std::vector<SPShotRecord> shots;
    ASSERT_TRUE(ReadShotTable("Data\\shots.dat", shots));
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
    std::set<std::string> names;
    for (const SPShotRecord& shot : shots) names.insert(shot.name);
    const std::set<std::string> batches = FirstFields("Data/particles.dat", " ");
    for (const SPShotRecord& shot : shots) {
        SCOPED_TRACE(shot.name);
        if (!shot.model.empty()) {
            EXPECT_TRUE(Meshes(shot.model)) << shot.model;
        }
        if (!shot.impact.empty()) {
            EXPECT_EQ(names.count(shot.impact), 1u) << shot.impact;
        }
        if (!shot.launchParticles.empty()) {
            EXPECT_EQ(batches.count(shot.launchParticles), 1u) << shot.launchParticles;
        }
        if (!shot.endParticles.empty()) {
            EXPECT_EQ(batches.count(shot.endParticles), 1u) << shot.endParticles;
        }
        if (shot.sound != "none") {
            EXPECT_FALSE(ReadThroughFileLayer("Data/Sounds/" + shot.sound).empty()) << shot.sound;
        }
    }
    // What the racers' weapons and the enemies spawn by name.
    for (const char* fired :
         {"trasser11", "trasser12", "trasser13", "srocket1", "rocket1", "plazma", "gauss1", "trasser21", "trasser22",
          "trasser23", "plazma_shot2", "srocket2", "rocket_exp2", "gib1", "gib2", "spark_hit"})
        EXPECT_EQ(names.count(fired), 1u) << fired;
}

TEST_F(DemoTables, EveryBatchTheRaceWorldEmitsIsInTheParticleTable) {
    const std::set<std::string> batches = FirstFields("Data/particles.dat", " ");
    for (const char* batch : {"_pil_", "_pil_2", "iskra", "iskra_small", "gilze", "firethrower", "smoke3car", "derbis"})
        EXPECT_EQ(batches.count(batch), 1u) << batch;
}

TEST_F(DemoTables, TheEnemyTypesAndTheCatalogsMatchTheModels) {
    ASSERT_TRUE(LoadEnemyTable("Data\\enemies.dat"));
    ASSERT_EQ(EnemyData().count("turret"), 1u);
    const SPEnemyData& turret = EnemyData()["turret"];
    EXPECT_GT(turret.value1, 0.0f);
    EXPECT_TRUE(Meshes(turret.text1)) << turret.text1;

    CPGameData& data = store.Data();
    ASSERT_TRUE(data.LoadCatalogs());
    ASSERT_FALSE(data.weaponCatalog.items.empty());
    CPSmartPtr<CPGameObject> car = library.LoadRenderDescription("runner.rdf", 20);
    ASSERT_TRUE(car);
    for (const auto& [name, weapon] : data.weaponCatalog.items) {
        EXPECT_TRUE(car->FindObject(name)) << name << " has no mount on the car";
        EXPECT_TRUE(car->FindObject("flare_" + name)) << name;
    }
}

TEST_F(DemoTables, EveryWeaponsShotsReachTheCarsAhead) {
    // The weapon's fourth catalog value is the speed of every shot it fires.
    std::vector<SPShotRecord> shots;
    ASSERT_TRUE(ReadShotTable("Data\\shots.dat", shots));
    CPGameData& data = store.Data();
    ASSERT_TRUE(data.LoadCatalogs());
    ASSERT_FALSE(data.weaponCatalog.items.empty());
    for (const auto& [name, weapon] : data.weaponCatalog.items) {
        SCOPED_TRACE(name);
        const char* fired = CPPlayer::ShotName(CPPlayer::WeaponKind(name));
        ASSERT_NE(fired, nullptr);
        const auto shot =
            std::find_if(shots.begin(), shots.end(), [&](const SPShotRecord& r) { return r.name == fired; });
        ASSERT_NE(shot, shots.end()) << fired;
        // A shot flies at least fifty units before it goes, faster than any car.
        EXPECT_GE(weapon.value4 * shot->lifetime, 50.0f) << fired;
        EXPECT_GE(weapon.value4, 60.0f) << fired;
    }
}

TEST_F(DemoTables, TheTextTableHoldsTheRacesMessages) {
    CPGameData& data = store.Data();
    data.LoadStrings();
    for (const char* key : {"bonus_time", "posledniy_krug!", "krug_proiden!", "checkpoint!", "game_title"})
        EXPECT_FALSE(data.GetText(key).empty()) << key;
    // Every catalog item's name and description is in the table.
    ASSERT_TRUE(data.LoadCatalogs());
    for (const auto& [name, weapon] : data.weaponCatalog.items) {
        EXPECT_FALSE(data.GetText("shop_" + name).empty()) << name;
        EXPECT_FALSE(data.GetText("shop_" + name + "_d").empty()) << name;
    }
}

TEST_F(DemoTables, TheMissionMatchesTheLevel) {
    CPTaskKernel kernel;
    CPSmartPtr<CPPhysics> physics(new CPPhysics());
    CPSmartPtr<AI_Task> drivers(new AI_Task());
    CPLevel::SetModelLoader(
        [this](const std::string& file, int key) { return library.LoadRenderDescription(file, key); });
    {
        CPLevel level;
        ASSERT_TRUE(level.Load("level1", false, false)) << level.GetLoadError();
        CPGameData& data = store.Data();
        ASSERT_TRUE(data.LoadMissionInfo("level1.txt", &CPLevelParts::Track(level).namedPositions));
        EXPECT_EQ(data.checkpointInfos.size(), CPLevelParts::Checkpoints(level).checkpoints.size());
        // The file the mission's rules script names to the player's car says where each gate stands
        // ("gate x y"), for the car never to put itself back past a gate the race did not count:
        // every gate of the level, each by one line, within a unit.
        {
            std::istringstream lines(ReadThroughFileLayer("Data\\Levels\\level1_gates.txt"));
            std::vector<std::pair<double, double>> placed;
            for (std::string line; std::getline(lines, line);) {
                std::istringstream fields(line);
                std::string word;
                double x = 0, y = 0;
                if (fields >> word && word == "gate" && fields >> x >> y) placed.emplace_back(x, y);
            }
            const auto& gates = CPLevelParts::Checkpoints(level).checkpoints;
            EXPECT_EQ(placed.size(), gates.size());
            std::vector<bool> named(gates.size(), false);
            for (const auto& [x, y] : placed) {
                bool found = false;
                for (std::size_t k = 0; k < gates.size() && !found; ++k) {
                    const D3DXVECTOR3 gate = gates[k].object->GetPosition();
                    if (!named[k] && std::abs(gate.x - x) <= 1.0 && std::abs(gate.y - y) <= 1.0)
                        named[k] = found = true;
                }
                EXPECT_TRUE(found) << "no gate stands at " << x << ", " << y;
            }
            for (std::size_t k = 0; k < gates.size(); ++k) {
                const D3DXVECTOR3 gate = gates[k].object->GetPosition();
                EXPECT_TRUE(named[k]) << "the gate at " << gate.x << ", " << gate.y << " is placed by no line";
            }
        }
        const std::string rules = ReadThroughFileLayer("Data\\Scripts\\level.lua");
        EXPECT_NE(rules.find("\"level1_gates.txt\""), std::string::npos) << "the rules script names no file of gates";
        // Every bonus a checkpoint may drop is a crate of the shot table that says what it gives,
        // and its name is the text the player is shown on taking it.
        std::vector<SPShotRecord> shots;
        ASSERT_TRUE(ReadShotTable("Data\\shots.dat", shots));
        data.LoadStrings();
        for (const SPCheckpointInfo& info : data.checkpointInfos) {
            EXPECT_FALSE(info.enemyKinds.empty());
            EXPECT_FALSE(info.bonusKinds.empty());
            EXPECT_EQ(info.bonusKinds.back().to, 100) << "bonus weights are percentages";
            for (const SPWeightedName& bonus : info.bonusKinds) {
                const auto crate = std::find_if(shots.begin(), shots.end(),
                                                [&](const SPShotRecord& shot) { return shot.name == bonus.name; });
                ASSERT_NE(crate, shots.end()) << bonus.name;
                EXPECT_FALSE(crate->bonus.empty()) << bonus.name;
                EXPECT_GT(crate->damage, 0.0f) << bonus.name << " gives nothing";
                EXPECT_FALSE(data.GetText(bonus.name).empty()) << bonus.name;
            }
        }
        ASSERT_EQ(data.enemySources.count("turret1"), 1u);
        const SPEnemySource& source = data.enemySources["turret1"].front();
        const auto& position = CPLevelParts::Track(level).namedPositions["turret"];
        EXPECT_FLOAT_EQ(source.position[0], position[0]);
        EXPECT_FLOAT_EQ(source.position[1], position[1]);
        EXPECT_NE(source.position[0], 0.0f);
        // The kinds the source sends are types of the enemy table.
        ASSERT_TRUE(LoadEnemyTable("Data\\enemies.dat"));
        for (const SPWeightedName& kind : source.enemyKinds) EXPECT_EQ(EnemyData().count(kind.name), 1u) << kind.name;
        level.Stop();
    }
}

TEST_F(DemoTables, TheTurretTurnsThroughItsAnimationsAndIsAnEnemy) {
    CPSmartPtr<CPGameObject> turret = library.LoadRenderDescription("turret.rdf", 0);
    ASSERT_TRUE(turret);
    EXPECT_EQ(turret->GetKind(), IPSceneObject::KindAnimated);
    auto* animated = dynamic_cast<CPAnimatedObject*>(turret->GetAttachment().Get());
    ASSERT_NE(animated, nullptr);
    for (const char* name : {"melee1", "fire_in", "fire", "fire_out", "death1"})
        EXPECT_EQ(animated->GetAnimations().count(name), 1u) << name;
    EXPECT_NE(turret->GetEnemy(), nullptr);
    // Shots find it by its part boxes.
    EXPECT_EQ(turret->PartBoxes().size(), 2u);
}

} // namespace
} // namespace demotest
