// The level object's start values and the loader: extents, checkpoints, flags, object lists,
// the terrain quad, the road and the world, arrow signs, hints and damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Framework/PFileReader.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Random.h"
#include "Render/PIVBlock.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PQuadTreeNode.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Scene/PAnimatedObject.h"
#include "Scene/PAnimation.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PAITask.h"
#include "World/Route/PSpline.h"
#include "World/View/PMiniMap.h"
#include "World/View/PRaceCamera.h"
#include "support/LevelFileWriter.h"
#include "support/MorphStreamWriter.h"
#include "support/RaceFixture.h"
#include "support/TempDir.h"

namespace {

using kxtest::LevelFileWriter;
using kxtest::RaceFixture;

// Sets an integer or float setting for a scope.
template <class T>
class Setting {
public:
    // Remembers the setting's value and writes the new one; the destructor puts the old value
    // back. Copying is deleted so the restore runs only once.
    Setting(T& global, T value) : m_global(global), m_old(global) { m_global = value; }
    ~Setting() { m_global = m_old; }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    T& m_global;
    T m_old;
};

TEST(LevelObject, StartValues) {
    // The instance pointer and the lens-flare sink are set only while a level exists.
    EXPECT_EQ(CPLevel::GetInstance(), nullptr);
    {
        CPLevel level;
        EXPECT_EQ(CPLevel::GetInstance(), &level);
        EXPECT_EQ(level.GetClassName(), "CPLevel");
        EXPECT_EQ(CPLevelParts::Racers(level).playerCarModel, "zil_130_");
        EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).cameraDistance, 7.0f);
        EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).cameraHeight, 2.0f);
        EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).camera1Fov, 50.0f);
        EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).camera2Fov, 50.0f);
        EXPECT_FLOAT_EQ(CPLevelParts::Track(level).terrainExtentX, 10.0f);
        EXPECT_FLOAT_EQ(CPLevelParts::Track(level).terrainExtentY, 10.0f);
        EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).showcaseDirection, 1.0f);
        EXPECT_EQ(CPLevelParts::Track(level).levelNumber, 0);
        EXPECT_TRUE(CPLevelParts::Racers(level).opponentsReleased);
        EXPECT_EQ(CPLevelParts::Route(level).opponentLineIndex, std::vector<int>(20, 0));
        EXPECT_EQ(CPLevelParts::Route(level).opponentProgress, std::vector<int>(20, 0));
        EXPECT_FALSE(CPLevelParts::Clock(level).raceStarted);
        EXPECT_FALSE(CPLevelParts::Clock(level).raceOver);
        EXPECT_FALSE(CPLevelParts::Route(level).reversed);
        EXPECT_EQ(CPLevelParts::Track(level).quadTree, nullptr);
        EXPECT_FALSE(CPLevelParts::Cameras(level).camera);
        EXPECT_FALSE(CPLevelParts::Racers(level).humanRacer);
        EXPECT_EQ(CPLevelParts::Racers(level).player, nullptr);
        // Fields the level leaves to later steps start at zero.
        EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).cameraAngleDiv, 0.0f);
        EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).camera3Distance, 0.0f);
        EXPECT_EQ(CPLevelParts::Racers(level).podium[0], 0);
        EXPECT_FALSE(CPLevelParts::Route(level).leftStartPostFound);
        EXPECT_EQ(GetLensFlarePoolSink(), &level);
    }
    EXPECT_EQ(CPLevel::GetInstance(), nullptr);
    EXPECT_EQ(GetLensFlarePoolSink(), nullptr);
}

TEST(LevelObject, LevelRanks) {
    // The expected rank for each level number from 0 to 13, indexed by number.
    const int ranks[] = {1, 7, 8, 4, 1, 5, 2, 9, 10, 6, 3, 11, 12, 1};
    for (int n = 0; n <= 13; ++n) EXPECT_EQ(CPLevel::LevelRank(n), ranks[n]) << n;
}

TEST(LevelLoad, UnreadableFileKeepsTheFirstStepsObjects) {
    RaceFixture race;
    // The name comes without ".lvl"; the error text below shows the loader adds it.
    EXPECT_FALSE(race.LoadWritten("nothere"));
    CPLevel& level = *race.level;
    EXPECT_FALSE(level.IsLoaded());
    // These objects are made before the file is read, so they exist even though it could not be
    // opened; the checkpoint model starts hidden.
    EXPECT_TRUE(CPLevelParts::Checkpoints(level).finishObject);
    EXPECT_TRUE(CPLevelParts::Checkpoints(level).checkpointModel);
    EXPECT_TRUE(CPLevelParts::Checkpoints(level).checkpointFireModel);
    EXPECT_TRUE(CPLevelParts::Checkpoints(level).checkpointAndFireModel);
    EXPECT_FALSE(CPLevelParts::Checkpoints(level).checkpointModel->IsVisible());
    // Nothing that needs the file's contents gets built.
    EXPECT_FALSE(CPLevelParts::Route(level).centrePath);
    EXPECT_FALSE(CPLevelParts::Cameras(level).camera);
    EXPECT_FALSE(CPLevelParts::Track(level).terrain);
    EXPECT_NE(level.GetLoadError().find("nothere.lvl"), std::string::npos);
}

TEST(LevelLoad, ExtentsFollowTheLevelNumber) {
    struct Case {
        const char* name;
        int number;
        float extent;
    };
    // "levelN" names give N, and other names give 0. "level13" also gives 0, and so takes the same
    // 3000 extent as "track".
    const Case cases[] = {{"level7", 7, 1150.0f},   {"level2", 2, 480.0f}, {"level1", 1, 1000.0f},
                          {"level12", 12, 1150.0f}, {"track", 0, 3000.0f}, {"level13", 0, 3000.0f}};
    for (const Case& c : cases) {
        RaceFixture race;
        LevelFileWriter w = RaceFixture::RingLevel();
        // The header values are changed, yet the extent still follows the level number alone.
        w.header[2] = 77.0f;
        w.header[3] = 88.0f;
        ASSERT_TRUE(race.Load(w, c.name)) << c.name << race.level->GetLoadError();
        EXPECT_EQ(CPLevelParts::Track(race.level).levelNumber, c.number) << c.name;
        EXPECT_FLOAT_EQ(CPLevelParts::Track(race.level).terrainExtentX, c.extent) << c.name;
        EXPECT_FLOAT_EQ(CPLevelParts::Track(race.level).terrainExtentY, c.extent) << c.name;
        ASSERT_TRUE(CPLevelParts::Map(race.level).miniMap) << c.name;
        // The mini map gets the same extent as the terrain.
        EXPECT_FLOAT_EQ(CPLevelParts::Map(race.level).miniMap->mapExtentX, c.extent) << c.name;
    }
}

TEST(LevelLoad, SunCameraAndResets) {
    RaceFixture race;
    // 40 racers are asked for, but the load ends at 12 with twelve enemy places in the file.
    race.store->levelSettings.racerCount = 40;
    race.store->levelSettings.finishCheckpointIndex = 2;
    race.store->transportCount = 3;
    LevelFileWriter twelve = RaceFixture::RingLevel();
    // Twelve start places, "enemy01" to "enemy12", zero-padded below 10.
    for (int i = 1; i <= 12; ++i)
        twelve.AddObject("enemy" + std::string(i < 10 ? "0" : "") + std::to_string(i), 100, 3.0f * i, 0);
    // The two flags turn single mode on and time mode off, as checked below.
    ASSERT_TRUE(race.Load(twelve, "level9", true, false));
    CPLevel& level = *race.level;
    EXPECT_EQ(CPLevelParts::Racers(level).racerCount, 12);
    // The player starts last: the place equals the racer count.
    EXPECT_EQ(CPLevelParts::Racers(level).playerPlace, 12);
    EXPECT_EQ(CPLevelParts::Checkpoints(level).finishCheckpointIndex, 2);
    EXPECT_EQ(CPLevelParts::Racers(level).transportCount, 3);
    EXPECT_TRUE(CPLevelParts::Clock(level).singleMode);
    EXPECT_FALSE(CPLevelParts::Clock(level).timeMode);
    EXPECT_FLOAT_EQ(CPLevelParts::Map(level).mapZoom, 1.0f);
    EXPECT_EQ(CPLevelParts::Track(level).sunLight.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(CPLevelParts::Track(level).sunLight.Range, 10000.0f);
    EXPECT_FLOAT_EQ(CPLevelParts::Track(level).sunLight.Direction.z, -1.0f);
    EXPECT_FLOAT_EQ(CPLevelParts::Track(level).sunLight.Diffuse.r, 0.99609375f);
    EXPECT_FLOAT_EQ(CPLevelParts::Track(level).sunLight.Diffuse.a, 0.0f);
    ASSERT_TRUE(CPLevelParts::Cameras(level).camera);
    // The racers' load leaves the camera at the first setting's distance (none in a car
    // without a description).
    EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).camera->distance, CPLevelParts::Cameras(level).cameraDistance);
    // The load makes this camera's view the current one.
    EXPECT_EQ(g_currentViewCamera, CPLevelParts::Cameras(level).camera->GetViewCamera().Get());
    ASSERT_NE(level.GetPlanarShadowMatrix(), nullptr);
    // The drivers: twelve racers and one per traffic vehicle.
    EXPECT_EQ(race.drivers->racerDrivers.size(), 12u);
    EXPECT_EQ(race.drivers->trafficDrivers.size(), 3u);
    EXPECT_EQ(race.drivers->trafficCount, 3);

    RaceFixture few;
    few.store->levelSettings.racerCount = 0;
    ASSERT_TRUE(few.Load(RaceFixture::RingLevel()));
    // A request for no racers still gives one.
    EXPECT_EQ(CPLevelParts::Racers(few.level).racerCount, 1);
    EXPECT_EQ(CPLevelParts::Racers(few.level).playerPlace, 1);
}

// Without this a file that places no object would leave the level counting as past a first
// checkpoint, and the checkpoint time-out would end the race at once.
TEST(LevelLoad, CheckpointStateStartsFreshWithoutPlacedObjects) {
    RaceFixture race;
    ASSERT_TRUE(race.Load(RaceFixture::RingLevel()));
    CPLevel& level = *race.level;
    EXPECT_EQ(CPLevelParts::Checkpoints(level).announcedCheckpoint, -1);
    EXPECT_EQ(CPLevelParts::Checkpoints(level).nextCheckpoint, 0);
    EXPECT_EQ(CPLevelParts::Checkpoints(level).checkpointTimer, 0.0f);
    // Stopping the level and then dirtying the fields checks that Load resets them, not only the
    // constructor. The second load reads the file the fixture already wrote.
    level.Stop();
    CPLevelParts::Checkpoints(level).announcedCheckpoint = 2;
    CPLevelParts::Checkpoints(level).nextCheckpoint = 1;
    CPLevelParts::Checkpoints(level).checkpointTimer = 5.0f;
    ASSERT_TRUE(level.Load("level9", false, false));
    EXPECT_EQ(CPLevelParts::Checkpoints(level).announcedCheckpoint, -1);
    EXPECT_EQ(CPLevelParts::Checkpoints(level).nextCheckpoint, 0);
    EXPECT_EQ(CPLevelParts::Checkpoints(level).checkpointTimer, 0.0f);
}

TEST(LevelLoad, CheckpointsBonusAndDirection) {
    RaceFixture race;
    race.store->levelSettings.checkpointTimeBonus = 2.5f;
    LevelFileWriter w = RaceFixture::RingLevel();
    w.AddObject("checkpoint_a4,12.5", 100, 0, 0);
    ASSERT_TRUE(race.Load(w));
    ASSERT_EQ(CPLevelParts::Checkpoints(race.level).checkpoints.size(), 1u);
    // The setting's bonus adds to the record's bonus: 12.5 + 2.5 = 15, and below 1 + 2.5 = 3.5.
    EXPECT_FLOAT_EQ(CPLevelParts::Checkpoints(race.level).checkpoints[0].timeBonus, 15.0f);
    // With one checkpoint at (100, 0, 0) the direction is -1.
    EXPECT_FLOAT_EQ(CPLevelParts::Checkpoints(race.level).checkpointDirection, -1.0f);
    EXPECT_EQ(CPLevelParts::Checkpoints(race.level).announcedCheckpoint, -1);

    // The last checkpoint of the file decides the direction.
    w.AddObject("checkpoint7,1", 0, 100, 0);
    ASSERT_TRUE(race.Load(w));
    ASSERT_EQ(CPLevelParts::Checkpoints(race.level).checkpoints.size(), 2u);
    EXPECT_FLOAT_EQ(CPLevelParts::Checkpoints(race.level).checkpoints[1].timeBonus, 3.5f);
    EXPECT_FLOAT_EQ(CPLevelParts::Checkpoints(race.level).checkpointDirection, 1.0f);
}

TEST(LevelLoad, FlagMarkersHideTheirSecondFlag) {
    RaceFixture race;
    // Maps a model file to a factory; this flag model has a child named "flag_b".
    race.models["cflag.rdf"] = [] {
        CPSmartPtr<CPGameObject> flag = kxtest::MakeBoxObject("cflag");
        flag->AddChild(kxtest::MakeBoxObject("flag_b"));
        return flag;
    };
    LevelFileWriter w = RaceFixture::RingLevel();
    w.AddObject("cflag", 10, 0, 0);
    // "cflag2" drops its digit and uses the same model.
    w.AddObject("cflag2", 20, 0, 0);
    ASSERT_TRUE(race.Load(w));
    ASSERT_EQ(CPLevelParts::Track(race.level).flagMarkers.size(), 2u);
    for (const SPFlagMarker& marker : CPLevelParts::Track(race.level).flagMarkers) {
        ASSERT_TRUE(marker.object->FindObject("flag_b"));
        EXPECT_FALSE(marker.object->FindObject("flag_b")->IsVisible());
        // Each marker starts at a phase in [0, 1), with a sway whose x is 1, and not raised.
        EXPECT_GE(marker.phase, 0.0f);
        EXPECT_LT(marker.phase, 1.0f);
        EXPECT_FLOAT_EQ(marker.sway.x, 1.0f);
        EXPECT_FALSE(marker.raised);
    }
    // Without the child the model is left as it is.
    race.models["cflag.rdf"] = [] { return kxtest::MakeBoxObject("cflag"); };
    ASSERT_TRUE(race.Load(w));
    EXPECT_EQ(CPLevelParts::Track(race.level).flagMarkers.size(), 2u);
    EXPECT_TRUE(CPLevelParts::Track(race.level).flagMarkers[0].object->IsVisible());
}

TEST(LevelLoad, StaticAndDynamicObjects) {
    RaceFixture race;
    LevelFileWriter w = RaceFixture::RingLevel();
    // The rotation (0, 0, 0.5, sqrt(0.75)) is a unit quaternion.
    kxtest::LevelObject& tree = w.AddObject("tree3", 10, 20, 0);
    tree.scale[0] = 2.0f;
    tree.scale[1] = 3.0f;
    tree.rotation[2] = 0.5f;
    tree.rotation[3] = std::sqrt(0.75f);
    w.AddObject("barrel1", 30, 0, 0).scale[0] = 5.0f;
    w.AddObject("post", 40, 0, 0);
    w.AddObject("wreck", 50, 0, 0);
    // No list below holds "unknownthing", and placedObjects ends with four entries.
    w.AddObject("unknownthing", 60, 0, 0);
    ASSERT_TRUE(race.Load(w)) << race.level->GetLoadError();
    CPLevel& level = *race.level;
    // tree and post become static, barrel and wreck dormant, each in file order; nothing is active
    // yet.
    ASSERT_EQ(CPLevelParts::Track(level).staticObjects.size(), 2u);
    EXPECT_EQ(CPLevelParts::Track(level).staticObjects[0]->GetName(), "tree");
    EXPECT_EQ(CPLevelParts::Track(level).staticObjects[1]->GetName(), "post");
    ASSERT_EQ(CPLevelParts::Track(level).dormantObjects.size(), 2u);
    EXPECT_EQ(CPLevelParts::Track(level).dormantObjects.front()->GetName(), "barrel");
    EXPECT_EQ(CPLevelParts::Track(level).dormantObjects.back()->GetName(), "wreck");
    EXPECT_TRUE(CPLevelParts::Track(level).activeObjects.empty());
    EXPECT_EQ(CPLevelParts::Track(level).placedObjects.size(), 4u);
    // Keyed by the full record name, digits included.
    EXPECT_EQ(CPLevelParts::Track(level).placedObjects.count("tree3"), 1u);

    // The conjugate of the file quaternion, the position, the scale only without physics.
    const CPSmartPtr<CPGameObject>& t = CPLevelParts::Track(level).staticObjects[0];
    // The file quaternion's z of 0.5 comes back as -0.5.
    EXPECT_FLOAT_EQ(t->GetRotationQuaternion().z, -0.5f);
    EXPECT_FLOAT_EQ(t->GetPosition().y, 20.0f);
    const std::vector<SPVertex>& treeVertices = t->GetRenderObject()->ModelVertices();
    float maxX = 0.0f, maxY = 0.0f;
    for (const SPVertex& v : treeVertices) {
        maxX = std::max(maxX, v.x);
        maxY = std::max(maxY, v.y);
    }
    // The unscaled barrel below reaches 1, so the tree's scale of (2, 3) gives 2 and 3.
    EXPECT_FLOAT_EQ(maxX, 2.0f);
    EXPECT_FLOAT_EQ(maxY, 3.0f);
    float barrelMaxX = 0.0f;
    for (const SPVertex& v : CPLevelParts::Track(level).dormantObjects.front()->GetRenderObject()->ModelVertices())
        barrelMaxX = std::max(barrelMaxX, v.x);
    // The barrel's file scale of 5 is not applied.
    EXPECT_FLOAT_EQ(barrelMaxX, 1.0f);
    // Every placed object carries the static flag through its tree, and no shadow bounds.
    EXPECT_TRUE(t->IsStatic());
    EXPECT_FALSE(t->IsCastsShadow());
    EXPECT_TRUE(t->IsInScene());
}

TEST(LevelLoad, RecordNamesReachTheirFields) {
    RaceFixture race;
    race.models["arrow.rdf"] = [] { return kxtest::MakeBoxObject("arrow"); };
    race.models["flag.rdf"] = [] { return kxtest::MakeBoxObject("flag"); };
    LevelFileWriter w = RaceFixture::RingLevel();
    // None of these names is a placed object: a placeholder, start places, a named position, a
    // start post and hints.
    w.AddObject("player2", 1, 1, 1);
    w.AddObject("enemy07", 7, 0, 0);
    w.AddObject("enemy03", 3, 0, 0);
    w.AddObject("src_start", 5, 6, 7);
    w.AddObject("stolb_start_left", -5, 0, 0);
    w.AddObject("chk12_arrow7", 1, 2, 3).rotation[0] = 0.25f;
    w.AddObject("chk3-flag", 4, 5, 6);
    // No model factory exists for "missing", and the hint list ends with two entries.
    w.AddObject("chk9_missing", 4, 5, 6);
    ASSERT_TRUE(race.Load(w));
    CPLevel& level = *race.level;
    ASSERT_EQ(CPLevelParts::Racers(level).startPlaces.size(), 2u);
    // Start places keep file order, so 07 comes before 03; the id is the digit text.
    EXPECT_EQ(CPLevelParts::Racers(level).startPlaces[0].place, 7);
    EXPECT_EQ(CPLevelParts::Racers(level).startPlaces[0].id, "07");
    EXPECT_EQ(CPLevelParts::Racers(level).startPlaces[1].place, 3);
    ASSERT_EQ(CPLevelParts::Track(level).namedPositions.count("start"), 1u);
    // Index 2 of the stored position is z, which is 7.
    EXPECT_FLOAT_EQ(CPLevelParts::Track(level).namedPositions["start"][2], 7.0f);
    EXPECT_TRUE(CPLevelParts::Route(level).leftStartPostFound);
    EXPECT_FALSE(CPLevelParts::Route(level).rightStartPostFound);
    EXPECT_FLOAT_EQ(CPLevelParts::Route(level).leftStartPost.x, -5.0f);
    EXPECT_TRUE(CPLevelParts::Track(level).placedObjects.empty());
    ASSERT_EQ(CPLevelParts::Checkpoints(level).checkpointHints.size(), 2u);
    const SPCheckpointHint& first = CPLevelParts::Checkpoints(level).checkpointHints.front();
    EXPECT_EQ(first.numberText, "12");
    EXPECT_EQ(first.number, 12);
    EXPECT_FALSE(first.model->IsVisible());
    // As with placed objects, the quaternion is conjugated: 0.25 becomes -0.25.
    EXPECT_FLOAT_EQ(first.model->GetRotationQuaternion().x, -0.25f);
    EXPECT_EQ(CPLevelParts::Checkpoints(level).checkpointHints.back().number, 3);
}

TEST(LevelLoad, TerrainQuad) {
    // g_plane is 1 only for this test and is restored afterwards.
    Setting<float> plane(g_plane, 1.0f);
    RaceFixture race;
    race.models["land.rdf"] = [] { return kxtest::MakePhysicsObject("land", 0.0f); };
    const int kept = race.physics->GetKeptMeshCount();
    // level2 has an extent of 480, so the quad spans -240 to 240.
    ASSERT_TRUE(race.Load(RaceFixture::RingLevel(), "level2"));
    CPLevel& level = *race.level;
    ASSERT_TRUE(CPLevelParts::Track(level).terrain);
    EXPECT_FALSE(CPLevelParts::Track(level).terrain->IsVisible());
    EXPECT_FALSE(CPLevelParts::Track(level).terrain->GetPhysicData());
    const CPRenderObject* mesh = CPLevelParts::Track(level).terrain->GetRenderObject();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->ModelVertices().size(), 4u);
    // Two triangles over the four corners 0, 1, 2, 3.
    EXPECT_EQ(mesh->Indices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    const SPVertex& v2 = mesh->ModelVertices()[2];
    // Vertex 2 is the (+240, +240) corner.
    EXPECT_FLOAT_EQ(v2.x, 240.0f);
    EXPECT_FLOAT_EQ(v2.y, 240.0f);
    EXPECT_FLOAT_EQ(v2.z, -0.6f);
    EXPECT_FLOAT_EQ(v2.tu, 1.0f);
    EXPECT_FLOAT_EQ(v2.tu1, 96.0f);
    EXPECT_FLOAT_EQ(v2.tv1, 96.0f);
    EXPECT_FLOAT_EQ(mesh->ModelVertices()[0].x, -240.0f);
    EXPECT_FLOAT_EQ(mesh->ModelVertices()[3].tv, 1.0f);
    // The load keeps one more physics mesh than before.
    EXPECT_EQ(race.physics->GetKeptMeshCount(), kept + 1);
}

TEST(LevelLoad, TheHiddenTerrainQuadIsStillDrawnWithThePlaneSetting) {
    Setting<float> plane(g_plane, 1.0f);
    RaceFixture race;
    race.models["land.rdf"] = [] { return kxtest::MakePhysicsObject("land", 0.0f); };
    ASSERT_TRUE(race.Load(RaceFixture::RingLevel(), "level2"));
    CPRenderObject* mesh = CPLevelParts::Track(*race.level).terrain->GetRenderObject();
    ASSERT_NE(mesh, nullptr);
    CPSmartPtr<CPMaterial> material(new CPMaterial(17, nullptr, nullptr));
    mesh->SetEffect(material);
    const auto drawn = [&] {
        CPSmartPtr<CPRenderBlock> block(new CPRenderBlock());
        race.level->HandOverFixedObjects(block.Get());
        const CPIVBlock* batch = block->FindBatch(material.Get());
        // The level's fixed objects go into a new render block; drawn means the material's batch
        // holds exactly the terrain mesh.
        return batch && batch->GetRenderables().size() == 1 && batch->GetRenderables()[0].Get() == mesh;
    };
    EXPECT_TRUE(drawn());
    // With the setting at 0 the quad is no longer handed over.
    g_plane = 0.0f;
    EXPECT_FALSE(drawn());
}

TEST(LevelLoad, RoadGridWorldAndSnappedSplines) {
    RaceFixture race;
    LevelFileWriter w;
    // A file with only a ring centre path and no other records.
    w.AddSpline(kxtest::RingSpline("c_path", 0, 0, 100, 16, 9.0f));
    ASSERT_TRUE(race.Load(w));
    EXPECT_TRUE(race.physics->HasGrid());
    EXPECT_NE(race.physics->GetSimulator(), nullptr);
    ASSERT_TRUE(CPLevelParts::Track(race.level).roadPhysics);
    EXPECT_FALSE(CPLevelParts::Track(race.level).roadPhysics->IsVisible());
    const CPLine* line = CPLevelParts::Route(race.level).centrePath->GetFirstLine();
    ASSERT_NE(line, nullptr);
    // The first line's centre height comes out at 0, within 1e-4.
    EXPECT_NEAR(line->centre.z, 0.0f, 1e-4f);
    // The road the loader asked for carries the level number.
    EXPECT_TRUE(std::any_of(race.loads.begin(), race.loads.end(), [](const RaceFixture::ModelRequest& r) {
        // For level 9 the road model is "road_phys9.rdf", requested with key 19.
        return r.file == "road_phys9.rdf" && r.key == 19;
    }));
}

TEST(LevelLoad, FailsWithoutAUsableRouteOrRoad) {
    RaceFixture race;
    LevelFileWriter none;
    none.AddObject("tree", 0, 0, 0);
    // The file has no c_path spline, and the error names it.
    EXPECT_FALSE(race.Load(none));
    EXPECT_NE(race.level->GetLoadError().find("c_path"), std::string::npos);
    // The objects made before stay.
    EXPECT_EQ(CPLevelParts::Track(race.level).staticObjects.size(), 1u);

    LevelFileWriter empty;
    kxtest::LevelSpline spline;
    spline.name = "c_path";
    // A c_path without segments fails as well.
    empty.AddSpline(spline);
    EXPECT_FALSE(race.Load(empty));

    // A road whose coordinates are not finite is refused by the physics task, and so is none.
    race.road.positions[0] = std::nanf("");
    EXPECT_FALSE(race.Load(RaceFixture::RingLevel()));
    EXPECT_NE(race.level->GetLoadError().find("road"), std::string::npos);
    // With no road at all, no road physics object is kept.
    race.makeRoad = false;
    EXPECT_FALSE(race.Load(RaceFixture::RingLevel()));
    EXPECT_FALSE(CPLevelParts::Track(race.level).roadPhysics);
}

TEST(LevelLoad, DamagedFileKeepsTheObjectsMadeBeforeTheDamage) {
    RaceFixture race;
    LevelFileWriter w = RaceFixture::RingLevel();
    w.AddObject("tree", 0, 0, 0);
    w.AddObject("post", 0, 0, 0);
    const std::string bytes = w.Bytes();
    // Cut inside the spline section: both objects stand.
    race.store.Write("Data/Levels/level9.lvl", kxtest::Truncated(bytes, w.SplineSectionOffset() + 10));
    EXPECT_FALSE(race.LoadWritten("level9"));
    EXPECT_EQ(CPLevelParts::Track(race.level).staticObjects.size(), 2u);
    EXPECT_NE(race.level->GetLoadError().find("byte"), std::string::npos);
    EXPECT_FALSE(CPLevelParts::Route(race.level).centrePath);
    // A count beyond the bytes left fails before any record of it is made.
    race.store.Write("Data/Levels/level9.lvl", kxtest::Truncated(bytes, w.ObjectSectionOffset() + 4 + 48 + 10));
    EXPECT_FALSE(race.LoadWritten("level9"));
    EXPECT_TRUE(CPLevelParts::Track(race.level).staticObjects.empty());
    EXPECT_NE(race.level->GetLoadError().find("byte"), std::string::npos);
    EXPECT_FALSE(CPLevelParts::Route(race.level).centrePath);
}

TEST(LevelLoad, ArrowSigns) {
    // Shadows are on only for this test.
    Setting<int> shadows(g_shadows, 1);
    struct Case {
        float length;
        std::vector<float> distances;
    };
    // Arrows stand at each multiple of 20 below the path length, listed from the largest: 30 gives
    // one at 20, 19.9 gives none, 65 gives three at 60, 40 and 20.
    const Case cases[] = {{30.0f, {20.0f}}, {19.9f, {}}, {65.0f, {60.0f, 40.0f, 20.0f}}};
    for (const Case& c : cases) {
        RaceFixture race;
        const char* const set[] = {"arrow_2_a.rdf", "arrow2_2_a.rdf", "arrow3_2_a.rdf"};
        // Each factory captures its file name and names the box after it.
        for (const char* file : set) race.models[file] = [file] { return kxtest::MakeBoxObject(file); };
        LevelFileWriter w = RaceFixture::RingLevel();
        // A straight segment measures 0.9 of its chord.
        w.AddSpline(kxtest::StraightSpline("path", 0, 0, c.length / 0.9f, 0, 1));
        ASSERT_TRUE(race.Load(w, "level9"));
        CPLevel& level = *race.level;
        ASSERT_EQ(CPLevelParts::Track(level).arrowMarkers.size(), c.distances.size()) << c.length;
        std::vector<std::string> picked;
        // The loader's requests for files starting with "arrow" are the models it picked, one per
        // marker.
        for (const RaceFixture::ModelRequest& r : race.loads)
            if (r.file.rfind("arrow", 0) == 0) picked.push_back(r.file);
        ASSERT_EQ(picked.size(), c.distances.size());
        // Neighbouring arrows never repeat a model.
        for (std::size_t i = 1; i < picked.size(); ++i) EXPECT_NE(picked[i], picked[i - 1]);
        for (const std::string& file : picked)
            EXPECT_NE(std::find(std::begin(set), std::end(set), file), std::end(set)) << file;
        std::size_t i = 0;
        for (const SPArrowMarker& marker : CPLevelParts::Track(level).arrowMarkers) {
            const CPLine* line =
                CPLevelParts::Route(level).path->FindNearbyLine(D3DXVECTOR3(c.distances[i], 0.0f, 0.0f));
            ASSERT_NE(line, nullptr);
            const D3DXVECTOR3& p = marker.object->GetPosition();
            // Each marker sits at the mean x of its line's start, end and centre, at height 22.5.
            EXPECT_NEAR(p.x, (line->start.x + line->end.x + line->centre.x) / 3.0f, 1e-3f);
            EXPECT_NEAR(p.z, 22.5f, 1e-3f);
            // Along +x the model's forward axis (0, -1, 0) turns onto +x: a quarter turn.
            D3DXVECTOR3 forward(0.0f, -1.0f, 0.0f);
            D3DXMATRIX m;
            D3DXMatrixRotationQuaternion(&m, &marker.object->GetRotationQuaternion());
            D3DXVec3TransformNormal(&forward, &forward, &m);
            EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
            ++i;
        }
    }
}

TEST(LevelLoad, TimeModeModelFromTheMissionRecord) {
    RaceFixture race;
    // The mission record's ghost model "ghost" is loaded from "ghost_.rdf".
    race.models["ghost_.rdf"] = [] { return kxtest::MakeBoxObject("ghost"); };
    // realLevelNumber 4 reads mission record 3.
    race.store->realLevelNumber = 4;
    race.store->missionRecords[3].ghostModel = "ghost";
    ASSERT_TRUE(race.Load(RaceFixture::RingLevel(), "level9", false, true));
    EXPECT_TRUE(CPLevelParts::Track(race.level).timeModeObject);
    // A level number with no mission record leaves no time-mode object.
    race.store->realLevelNumber = 99;
    ASSERT_TRUE(race.Load(RaceFixture::RingLevel(), "level9", false, true));
    EXPECT_FALSE(CPLevelParts::Track(race.level).timeModeObject);
}

TEST(LevelLoad, QuadTreeOrLevelTree) {
    {
        // Two quad-tree levels give a quad tree with bounds and no level tree.
        Setting<int> levels(g_quadlevels, 2);
        RaceFixture race;
        LevelFileWriter w = RaceFixture::RingLevel();
        w.AddObject("tree", 10, 10, 0);
        ASSERT_TRUE(race.Load(w, "level2"));
        ASSERT_NE(CPLevelParts::Track(race.level).quadTree, nullptr);
        EXPECT_FALSE(CPLevelParts::Track(race.level).levelTree);
        ASSERT_NE(CPLevelParts::Track(race.level).quadTree->GetBounds(), nullptr);
    }
    // Zero levels give a level tree instead; it holds the one tree, and the camera points to it.
    Setting<int> levels(g_quadlevels, 0);
    RaceFixture race;
    LevelFileWriter w = RaceFixture::RingLevel();
    w.AddObject("tree", 10, 10, 0);
    ASSERT_TRUE(race.Load(w));
    EXPECT_EQ(CPLevelParts::Track(race.level).quadTree, nullptr);
    ASSERT_TRUE(CPLevelParts::Track(race.level).levelTree);
    EXPECT_EQ(CPLevelParts::Track(race.level).levelTree->GetObjects().size(), 1u);
    EXPECT_EQ(CPLevelParts::Cameras(race.level).camera->levelTree, CPLevelParts::Track(race.level).levelTree);
}

} // namespace

namespace {

// The loader seeds the engine's generator from the millisecond clock: the same clock gives the
// same flag phases, another clock other ones.
TEST(LevelLoad, RandomValuesFollowTheClock) {
    Platform::FakeClock clock;
    // The fake clock replaces the system clock until SetClock(nullptr) below.
    Platform::SetClock(&clock);
    const auto phases = [] {
        // Each call builds and loads a fresh fixture, so the clock is the only thing that differs
        // between calls.
        RaceFixture race;
        LevelFileWriter w = RaceFixture::RingLevel();
        for (int i = 0; i < 3; ++i) w.AddObject("cflag", 10.0f * static_cast<float>(i), 0, 0);
        EXPECT_TRUE(race.Load(w));
        std::vector<float> out;
        for (const SPFlagMarker& marker : CPLevelParts::Track(race.level).flagMarkers) out.push_back(marker.phase);
        return out;
    };
    clock.AdvanceSeconds(5.0);
    const std::vector<float> first = phases();
    const std::vector<float> again = phases();
    clock.AdvanceSeconds(7.3);
    const std::vector<float> later = phases();
    // The clock is restored before the assertions, so a failing assertion cannot leave the fake
    // clock installed.
    Platform::SetClock(nullptr);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first, again);
    // 7.3 seconds later the phases differ.
    EXPECT_NE(first, later);
}

} // namespace

namespace {

// A placed object with physics and an animated attachment starts "idle" at a speed and offset
// drawn from the generator the loader seeded with the clock.
TEST(LevelLoad, IdleAnimationFromTheSeededGenerator) {
    Platform::FakeClock clock;
    Platform::SetClock(&clock);
    clock.AdvanceSeconds(12.345);
    // Total time starts at 0.
    g_totalTime = 0.0;
    RaceFixture race;
    race.models["windmill.rdf"] = [] {
        CPSmartPtr<CPGameObject> object = kxtest::MakePhysicsObject("windmill", 0.0f);
        CPSmartPtr<CPAnimatedObject> animated(new CPAnimatedObject());
        kxtest::MorphStreamWriter writer;
        // An idle animation of four frames.
        writer.AddFrames(4, 1);
        kxtest::TempGameRoot root;
        root.Write("data/idle.bin", writer.Build());
        CPFileReader reader("data/idle.bin");
        EXPECT_EQ(reader.Load(), S_OK);
        CPSmartPtr<CPAnimation> idle(new CPAnimation("idle"));
        EXPECT_TRUE(idle->Load(reader, 0xFFFFFFFFu));
        animated->AddAnimation("idle", idle);
        animated->SetOwner(object.Get());
        object->SetAttachment(CPSmartPtr<IPMMObject>(animated.Get()), IPSceneObject::KindAnimated);
        return object;
    };
    LevelFileWriter w = RaceFixture::RingLevel();
    w.AddObject("windmill", 10, 10, 0);
    ASSERT_TRUE(race.Load(w));
    // A generator seeded with the same clock reading replays the loader's draws: the first gives
    // the start time, the second the speed.
    Platform::EngineRandom expected(clock.TimeGetTime());
    const float r0 = static_cast<float>(expected.Next()) / 32768.0f;
    const float r1 = static_cast<float>(expected.Next()) / 32768.0f;
    // Restored before the assertions, for the same reason as above.
    Platform::SetClock(nullptr);
    ASSERT_EQ(CPLevelParts::Track(race.level).staticObjects.size(), 1u);
    auto* animated =
        dynamic_cast<CPAnimatedObject*>(CPLevelParts::Track(race.level).staticObjects[0]->GetAttachment().Get());
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->GetCurrentName(), "idle");
    // speed = 1 + 0.4 r1 - 0.2, so r1 = 0.5 gives 1.0 and r1 = 0 gives 0.8.
    EXPECT_FLOAT_EQ(animated->GetSpeed(), 1.0f + 0.4f * r1 - 0.2f);
    EXPECT_FLOAT_EQ(animated->GetStartTime(), r0);
}

} // namespace
