// The mini map: its hint target, its square and its markers.

#include <gtest/gtest.h>

#include "Scene/PGameObject.h"
#include "World/View/PMiniMap.h"

#include <cmath>
#include <string>
#include <vector>

#include "Framework/PApplication.h"
#include "Framework/PSettings.h"
#include "Platform/Math/D3DXMath.h"
#include "World/Level/LevelParts.h"
#include "World/View/ViewFixture.h"

namespace {

// Builds a mini map without Init and attaches hand-made, hidden marker objects, so each test can
// see which of them SetHintTarget turns on.
struct HintMap {
    HintMap() {
        map->hintArrow = CPSmartPtr<CPGameObject>(new CPGameObject("arrow"));
        map->checkpointMarker = CPSmartPtr<CPGameObject>(new CPGameObject("checkpoint"));
        map->hintArrow->SetVisible(false);
        map->checkpointMarker->SetVisible(false);
    }
    // The map is made by this member initialiser, which runs before the constructor body
    // dereferences it.
    CPSmartPtr<CPMiniMap> map{new CPMiniMap()};
};

TEST(MiniMapHint, ATargetShowsArrowAndMarkerAndHoldsTheTarget) {
    HintMap h;
    CPSmartPtr<CPGameObject> hint(new CPGameObject("hint"));
    // The baseline already counts the local pointer, so any rise after SetHintTarget is the map's
    // own hold on the target.
    const int before = hint->GetRefCount();
    h.map->SetHintTarget(hint);
    EXPECT_EQ(hint->GetRefCount(), before + 1);
    EXPECT_EQ(h.map->hintTarget.Get(), hint.Get());
    EXPECT_TRUE(h.map->hintArrow->IsVisible());
    EXPECT_TRUE(h.map->checkpointMarker->IsVisible());
    // The current marker is compared by raw pointer: the map chooses the arrow object itself, not
    // a copy of it.
    EXPECT_EQ(h.map->currentMarker.Get(), h.map->hintArrow.Get());
}

TEST(MiniMapHint, NoTargetDropsTheMarkerAndHidesTheCheckpointButNotTheArrow) {
    HintMap h;
    CPSmartPtr<CPGameObject> hint(new CPGameObject("hint"));
    const int before = hint->GetRefCount();
    h.map->SetHintTarget(hint);
    // An empty smart pointer is the "no target" case.
    h.map->SetHintTarget(CPSmartPtr<CPGameObject>());
    // The count returns to the baseline, so clearing the target also releases the map's reference.
    EXPECT_EQ(hint->GetRefCount(), before);
    EXPECT_FALSE(h.map->currentMarker);
    EXPECT_FALSE(h.map->checkpointMarker->IsVisible());
    // Clearing hides only the checkpoint marker; this test pins that the arrow keeps its
    // visibility.
    EXPECT_TRUE(h.map->hintArrow->IsVisible());
}

// Here hintArrow and checkpointMarker are never set, so no marker can be chosen. Setting and then
// clearing a target must still work and leave hintTarget empty.
TEST(MiniMapHint, MarkerModelsWithoutTheChildrenAreSkipped) {
    CPSmartPtr<CPMiniMap> map(new CPMiniMap());
    CPSmartPtr<CPGameObject> hint(new CPGameObject("hint"));
    map->SetHintTarget(hint);
    EXPECT_FALSE(map->currentMarker);
    map->SetHintTarget(CPSmartPtr<CPGameObject>());
    EXPECT_FALSE(map->hintTarget);
}

} // namespace

namespace {

using kxview::ViewWorld;

// A quarter turn as a float. Facing and the angle checks below add it to, or compare against,
// atan2 results.
constexpr float kRightAngle = 1.5707964f;

// A level with a mini map, its marker models made in code.
struct MiniMap : ViewWorld {
    // Interface scale 1 and offset 0 make screen results come out in plain pixels. The loader
    // gives every model an "arrow" and a "checkpoint" child, so Init finds its marker objects
    // without reading any file.
    MiniMap() {
        g_interfaceScale = 1.0f;
        g_interfaceOffsetX = 0.0f;
        CPLevel::SetModelLoader([](const std::string& file, int) {
            CPSmartPtr<CPGameObject> scene(new CPGameObject(file));
            scene->AddChild(CPSmartPtr<CPGameObject>(new CPGameObject("arrow")));
            scene->AddChild(CPSmartPtr<CPGameObject>(new CPGameObject("checkpoint")));
            return scene;
        });
        CPLevelParts::Map(level).miniMap = CPSmartPtr<CPMiniMap>(new CPMiniMap());
    }
    // The loader is static state on CPLevel; it is removed here so it cannot leak into later
    // tests.
    ~MiniMap() override { CPLevel::SetModelLoader(nullptr); }

    // A racer facing along the direction (x, y) in the ground plane.
    static D3DXQUATERNION Facing(float x, float y) {
        // The car's forward is (0, -1, 0) turned by its rotation.
        const float angle = std::atan2(y, x) + kRightAngle;
        // The ground plane is xy with z up, so headings turn about z. For example, Facing(1, 0)
        // gives an angle of pi/2, which turns the forward (0, -1, 0) to (1, 0, 0).
        const D3DXVECTOR3 axis(0.0f, 0.0f, 1.0f);
        D3DXQUATERNION q;
        D3DXQuaternionRotationAxis(&q, &axis, angle);
        return q;
    }
};

TEST_F(MiniMap, TheWindowHalfSizeAndPictureFollowTheLevelNumber) {
    struct Case {
        int levelNumber;
        float scale;
        const char* picture;
    };
    // Levels 1, 5 and 9 each get their own scale and picture. Levels 0, 13 and -1 fall back to
    // 0.175 with no picture.
    const Case cases[] = {{5, 0.175f, "level3\\map.tga"}, {1, 0.0875f, "level1\\map.tga"},
                          {9, 0.07f, "level2\\map.tga"},  {0, 0.175f, nullptr},
                          {13, 0.175f, nullptr},          {-1, 0.175f, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelNumber);
        CPLevelParts::Track(level).levelNumber = c.levelNumber;
        CPSmartPtr<CPMiniMap> map(new CPMiniMap());
        // Init gets 300 and 500; both extents come out as 500, the larger value.
        map->Init(300.0f, 500.0f);
        EXPECT_EQ(map->mapScale, c.scale);
        float scale = 0.0f;
        // scale is an out parameter here; only the returned list is checked.
        const std::vector<std::string> textures = CPMiniMap::TexturesFor(c.levelNumber, scale);
        std::vector<std::string> expected{"mapblur.tga"};
        // When a level has a picture, it sits between the two blur textures. Otherwise only the
        // blurs are listed.
        if (c.picture) expected.push_back(c.picture);
        expected.push_back("mapblur2.tga");
        EXPECT_EQ(textures, expected);
        // The larger extent serves both axes; the marker children start hidden.
        EXPECT_EQ(map->mapExtentX, 500.0f);
        EXPECT_EQ(map->mapExtentY, 500.0f);
        ASSERT_TRUE(map->hintArrow);
        ASSERT_TRUE(map->checkpointMarker);
        EXPECT_FALSE(map->hintArrow->IsVisible());
        EXPECT_FALSE(map->checkpointMarker->IsVisible());
    }
}

TEST_F(MiniMap, TheSquareShowsAWindowAroundTheRacerTurnedWithTheYaw) {
    CPMiniMap& map = *CPLevelParts::Map(level).miniMap;
    // The scale 0.0875 times the zoom of 2 gives 0.175 (s below), the half-width of the texture
    // window in texture units.
    map.mapScale = 0.0875f;
    map.mapExtentX = map.mapExtentY = 1000.0f;
    map.screenLeft = 10.0f;
    map.screenTop = 500.0f;
    CPLevelParts::Map(level).mapZoom = 2.0f;
    const float s = 0.175f;
    // A yaw of -pi/2 leaves the picture unturned.
    map.Update(D3DXVECTOR3(100.0f, -200.0f, 7.0f), -kRightAngle);
    // The centre is the position plus half the extent: 100 + 500 = 600 and -200 + 500 = 300.
    // Dividing by the extent of 1000 gives the texture centre (0.6, 0.3).
    EXPECT_EQ(map.centreX, 600.0f);
    EXPECT_EQ(map.centreY, 300.0f);
    SPVertex vertices[4];
    std::uint16_t indices[6];
    // The index base of 40 moves the quad's indices, not its vertices. The second argument stays 0
    // throughout this test.
    map.FillVertices(vertices, indices, 40, 0);
    struct Expected {
        float x, y, tu, tv, tu1, tv1;
    };
    // The screen square runs from (10, 500) to (210, 700). tu and tv window the map around the
    // racer, while tu1 and tv1 span the whole second texture.
    const Expected expected[4] = {{210.0f, 500.0f, 0.6f + s, 0.3f - s, 1.0f, 0.0f},
                                  {10.0f, 500.0f, 0.6f - s, 0.3f - s, 0.0f, 0.0f},
                                  {10.0f, 700.0f, 0.6f - s, 0.3f + s, 0.0f, 1.0f},
                                  {210.0f, 700.0f, 0.6f + s, 0.3f + s, 1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vertices[i].x, expected[i].x);
        EXPECT_EQ(vertices[i].y, expected[i].y);
        EXPECT_EQ(vertices[i].z, 0.0f);
        EXPECT_NEAR(vertices[i].tu, expected[i].tu, 1e-5f);
        EXPECT_NEAR(vertices[i].tv, expected[i].tv, 1e-5f);
        EXPECT_EQ(vertices[i].tu1, expected[i].tu1);
        EXPECT_EQ(vertices[i].tv1, expected[i].tv1);
    }
    // Two triangles share the diagonal from vertex 0 to vertex 2, all offset by the base of 40.
    const std::uint16_t order[6] = {40, 41, 42, 40, 42, 43};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], order[i]);

    // A yaw of 0 turns the window a quarter turn: the corner (s, -s) lands on (s, s).
    map.Update(D3DXVECTOR3(100.0f, -200.0f, 7.0f), 0.0f);
    // With base 0, only the turned texture coordinates are checked again.
    map.FillVertices(vertices, indices, 0, 0);
    EXPECT_NEAR(vertices[0].tu, 0.6f + s, 1e-5f);
    EXPECT_NEAR(vertices[0].tv, 0.3f + s, 1e-5f);
    // Vertex 1's corner (-s, -s) turns to (s, -s), the same quarter turn.
    EXPECT_NEAR(vertices[1].tu, 0.6f + s, 1e-5f);
    EXPECT_NEAR(vertices[1].tv, 0.3f - s, 1e-5f);
}

TEST_F(MiniMap, TheZoomOpensWithSpeedEasedByTheUncappedFrameTime) {
    struct Case {
        float speed;
        float after;
    };
    // From 3 with half a second: toward 1 at 5 or less, toward 10 at 50.
    const Case cases[] = {{0.0f, 2.0f}, {5.0f, 2.0f}, {50.0f, 6.5f}, {20.0f, 3.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        CPLevelParts::Map(level).mapZoom = 3.0f;
        CPLevelParts::Racers(level).playerSpeed = c.speed;
        level->FeedRaceCamera(0.5f);
        EXPECT_NEAR(CPLevelParts::Map(level).mapZoom, c.after, 1e-5f);
    }
}

TEST_F(MiniMap, OnlyTheFirstElevenOpponentsGetMarkers) {
    CPLevelParts::Map(level).mapZoom = 1.0f;
    CPLevelParts::Map(level).miniMap->mapScale = 0.175f;
    // The projection is prepared once, before any markers are written.
    level->PrepareMapProjection();
    for (int i = 0; i < 12; ++i) {
        CPSmartPtr<CPPlayer> opponent(new CPPlayer());
        opponent->SetPosition(D3DXVECTOR3(static_cast<float>(i), 3.0f, 0.0f));
        opponent->UpdateTransform();
        // Markers are keyed by the opponent's index as a decimal string. Index 11, the twelfth
        // opponent, is the one left out.
        level->WriteMapMarker(i, *opponent);
    }
    const auto& markers = gameData.Data().aiPositions;
    EXPECT_EQ(markers.size(), 11u);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        auto it = markers.find(std::to_string(i));
        ASSERT_NE(it, markers.end());
        EXPECT_EQ(it->second.worldX, static_cast<float>(i));
        EXPECT_EQ(it->second.worldY, 3.0f);
    }
    EXPECT_FALSE(markers.contains("11"));
}

TEST_F(MiniMap, AMarkerSitsWhereTheOpponentIsSeenFromTheHumanWithItsTurn) {
    // screenY is measured from the bottom of this 768-pixel screen.
    g_screenHeight = 768;
    human->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    human->SetRotation(Facing(1.0f, 0.0f));
    human->UpdateTransform();
    // Only terrainExtentY of 1000 matters to the pixel scale named below. The 500 x extent is set
    // but not checked.
    CPLevelParts::Track(level).terrainExtentX = 500.0f;
    CPLevelParts::Track(level).terrainExtentY = 1000.0f;
    CPLevelParts::Map(level).mapZoom = 2.0f;
    CPLevelParts::Map(level).miniMap->mapScale = 0.1f;
    // A target yaw of -pi/2 leaves the map unturned: world x to the right, y down.
    camera->SetTargetYaw(-kRightAngle);
    level->PrepareMapProjection();
    CPSmartPtr<CPPlayer> opponent(new CPPlayer());
    opponent->SetPosition(D3DXVECTOR3(20.0f, -10.0f, 5.0f));
    opponent->SetRotation(Facing(0.0f, 1.0f));
    opponent->UpdateTransform();
    level->WriteMapMarker(0, *opponent);
    const auto it = gameData.Data().aiPositions.find("0");
    ASSERT_NE(it, gameData.Data().aiPositions.end());
    // 100 pixels are 0.2 of the 1000-unit map: one unit is half a pixel.
    EXPECT_NEAR(it->second.screenX, 100.0f + 10.0f, 1e-3f);
    EXPECT_NEAR(it->second.screenY, 768.0f - 100.0f - 5.0f, 1e-3f);
    // Facing +y from a human facing +x: a left turn of a quarter.
    EXPECT_NEAR(it->second.angle, kRightAngle, 1e-4f);
    // An opponent facing -y, relative to the human facing +x, is a right quarter turn.
    opponent->SetRotation(Facing(0.0f, -1.0f));
    opponent->UpdateTransform();
    level->WriteMapMarker(0, *opponent);
    EXPECT_NEAR(gameData.Data().aiPositions.find("0")->second.angle, -kRightAngle, 1e-4f);
}

TEST_F(MiniMap, CheckpointsWithinTwoHundredUnitsGetEntries) {
    human->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    human->SetRotation(Facing(1.0f, 0.0f));
    human->UpdateTransform();
    CPLevelParts::Map(level).mapZoom = 1.0f;
    CPLevelParts::Map(level).miniMap->mapScale = 0.175f;
    // 200 itself is excluded, so only 50 and 199.9 qualify. The limit is strictly below 200.
    for (float distance : {50.0f, 199.9f, 200.0f, 350.0f}) {
        SPCheckpoint checkpoint;
        checkpoint.object = CPSmartPtr<CPGameObject>(new CPGameObject("cp"));
        checkpoint.object->SetPosition(D3DXVECTOR3(distance, 0.0f, 0.0f));
        // Turned so that its direction (-1, 0, 0) points along +y.
        checkpoint.object->SetRotation(Facing(-1.0f, 0.0f));
        checkpoint.object->UpdateTransform();
        CPLevelParts::Checkpoints(level).checkpoints.push_back(checkpoint);
    }
    // Next checkpoint 1 marks the second entry as next.
    CPLevelParts::Checkpoints(level).nextCheckpoint = 1;
    level->PrepareMapProjection();
    // Indices -1 and 4 lie outside the list of four and add no entries.
    for (int k = -1; k <= 4; ++k) level->AddMapCheckpoint(k);
    ASSERT_EQ(CPLevelParts::Map(level).mapCheckpoints.size(), 2u);
    EXPECT_FALSE(CPLevelParts::Map(level).mapCheckpoints[0].next);
    EXPECT_TRUE(CPLevelParts::Map(level).mapCheckpoints[1].next);
    // Checkpoint 0 is the finish while the next one is 0 or past half the list.
    EXPECT_FALSE(CPLevelParts::Map(level).mapCheckpoints[0].finish);
    // A left quarter turn from the human's heading.
    EXPECT_NEAR(CPLevelParts::Map(level).mapCheckpoints[0].angle, kRightAngle, 1e-4f);

    struct Case {
        int next;
        int finishIndex;
        float direction;
        bool firstIsFinish;
        bool secondIsFinish;
    };
    // With finish index 0 going forward, entry 0 is the finish at next 0 and 3 (past half of four)
    // but not at next 2. With finish index 1, the second entry is the finish in both directions.
    const Case cases[] = {{0, 0, 1.0f, true, false},
                          {3, 0, 1.0f, true, false},
                          {2, 0, 1.0f, false, false},
                          {2, 1, 1.0f, false, true},
                          {1, 1, -1.0f, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        // The list is cleared each time, because AddMapCheckpoint appends.
        CPLevelParts::Map(level).mapCheckpoints.clear();
        CPLevelParts::Checkpoints(level).nextCheckpoint = c.next;
        CPLevelParts::Checkpoints(level).finishCheckpointIndex = c.finishIndex;
        CPLevelParts::Checkpoints(level).checkpointDirection = c.direction;
        level->AddMapCheckpoint(0);
        level->AddMapCheckpoint(1);
        ASSERT_EQ(CPLevelParts::Map(level).mapCheckpoints.size(), 2u);
        EXPECT_EQ(CPLevelParts::Map(level).mapCheckpoints[0].finish, c.firstIsFinish);
        EXPECT_EQ(CPLevelParts::Map(level).mapCheckpoints[1].finish, c.secondIsFinish);
    }
    // Backwards races turn the arrows by half a turn.
    CPLevelParts::Map(level).mapCheckpoints.clear();
    CPLevelParts::Checkpoints(level).checkpointDirection = -1.0f;
    level->AddMapCheckpoint(0);
    // The forward quarter turn plus half a turn.
    EXPECT_NEAR(CPLevelParts::Map(level).mapCheckpoints[0].angle, kRightAngle + 3.1415927f, 1e-4f);
}

TEST_F(MiniMap, NotDrawnBeforeTheStartDuringATakedownOrAfterTheRace) {
    struct Case {
        bool active;
        bool takedown;
        bool over;
        bool shown;
    };
    // The map shows only when the camera is active, no takedown runs and the race is not over.
    const Case cases[] = {{true, false, false, true},
                          {false, false, false, false},
                          {true, true, false, false},
                          {true, false, true, false}};
    for (const Case& c : cases) {
        camera->active = c.active;
        camera->takedownOn = c.takedown;
        CPLevelParts::Clock(level).raceOver = c.over;
        EXPECT_EQ(level->IsMiniMapShown(), c.shown);
        // The map moves with the human either way.
        human->SetPosition(D3DXVECTOR3(4.0f, 5.0f, 0.0f));
        // With an extent of 100, the centre is the position plus 50: (4, 5) becomes (54, 55),
        // whether or not the map is shown.
        CPLevelParts::Map(level).miniMap->mapExtentX = CPLevelParts::Map(level).miniMap->mapExtentY = 100.0f;
        level->UpdateMiniMap(nullptr);
        EXPECT_EQ(CPLevelParts::Map(level).miniMap->centreX, 54.0f);
        EXPECT_EQ(CPLevelParts::Map(level).miniMap->centreY, 55.0f);
    }
}

// The scripts end a race the race rules did not (a wreck, the race's own clock, a race left from
// the pause menu) and stop its time for the results: the map goes then too. Before the race's
// time first runs (the countdown) and while it runs, the map shows; a new start shows it again.
TEST_F(MiniMap, NotDrawnOnceTheScriptsStopTheRacesTime) {
    camera->active = true;
    camera->takedownOn = false;
    CPLevelParts::Clock(level).raceOver = false;
    EXPECT_TRUE(level->IsMiniMapShown()) << "in the countdown";
    // Stopping before the first start does not hide the map.
    level->SetRaceStarted(false);
    EXPECT_TRUE(level->IsMiniMapShown()) << "the time stopped before it ran";
    level->SetRaceStarted(true);
    EXPECT_TRUE(level->IsMiniMapShown()) << "the race's time running";
    level->SetRaceStarted(false);
    EXPECT_FALSE(level->IsMiniMapShown()) << "under the results";
    level->SetRaceStarted(true);
    // A second start does not undo the end of the race's time.
    EXPECT_FALSE(level->IsMiniMapShown()) << "the same race's time run on";
    // Clearing raceTimeEnded is what brings the map back for the next race.
    CPLevelParts::Clock(level).raceTimeEnded = false;
    EXPECT_TRUE(level->IsMiniMapShown()) << "the next race";
}

TEST_F(MiniMap, TheMapTurnsWithTheCarInTheCarFixedViewElseWithTheCamera) {
    camera->SetTargetYaw(1.25f);
    CPLevelParts::Cameras(level).humanCarYaw = -0.5f;
    // Mode 0 takes the camera's target yaw.
    CPLevelParts::Cameras(level).cameraMode = 0;
    level->UpdateMiniMap(nullptr);
    EXPECT_EQ(CPLevelParts::Map(level).miniMap->mapYaw, 1.25f);
    // Mode 2, the car-fixed view, takes humanCarYaw instead.
    CPLevelParts::Cameras(level).cameraMode = 2;
    level->UpdateMiniMap(nullptr);
    EXPECT_EQ(CPLevelParts::Map(level).miniMap->mapYaw, -0.5f);
}

} // namespace
