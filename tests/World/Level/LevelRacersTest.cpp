// The racers' half of the level load: opponents by car family on the sorted start places, the
// human racer with its camera settings, the start camera's points, the start line, the
// checkpoint flags and the route start; and the camera-setting choice the scripts share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Clock.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PAITask.h"
#include "World/Racers/PlayerParts.h"
#include "World/Route/PSpline.h"
#include "World/View/PRaceCamera.h"
#include "support/CommaLocale.h"
#include "support/RaceFixture.h"

namespace {

using kxtest::LevelFileWriter;
using kxtest::RaceFixture;
using kxtest::RacingLevelSpec;

// Euclidean length of a - b, written out per axis. The start camera test uses it to pick the piece
// nearest the line and to add up the walk back along the road. For example, (3, 4, 0) against the
// origin gives 5.
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Checks each axis on its own, so a failure names the axis that drifted. The default tolerance is
// 1e-3; the route start check widens it to 0.05 because that point comes from sampling the spline.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Returns the written position of the first object with this name, in the order the writer holds
// them. A missing name records a non-fatal failure and returns the origin, so the test goes on and
// reports its later checks too.
D3DXVECTOR3 Position(const LevelFileWriter& w, const std::string& name) {
    for (const kxtest::LevelObject& o : w.objects)
        if (o.name == name) return D3DXVECTOR3(o.position[0], o.position[1], o.position[2]);
    ADD_FAILURE() << "no object " << name;
    return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

// The family and number of an opponent's model file ("subaru5_enemy.rdf").
struct OpponentFile {
    // The text before the single digit, for example "subaru"; it stays empty when the name does
    // not end in "_enemy.rdf".
    std::string family;
    // The one digit just before "_enemy.rdf"; it stays 0 for a name that does not match.
    int number = 0;
};

// Splits an opponent file name around the "_enemy.rdf" suffix. Trace for "subaru5_enemy.rdf": end
// is 7, so the family is substr(0, 6) = "subaru" and the number is '5' - '0' = 5. Only one
// character is read as the number. A missing suffix, or a suffix at index 0, returns the empty
// family with number 0, and the family check then fails on it.
OpponentFile Parse(const std::string& file) {
    OpponentFile out;
    const std::size_t end = file.find("_enemy.rdf");
    if (end == std::string::npos || end == 0) return out;
    out.family = file.substr(0, end - 1);
    out.number = file[end - 1] - '0';
    return out;
}

// Fixture that sets the racer count in the store before loading, because the level load reads the
// count from there.
struct Racers : RaceFixture {
    // Passes false as the third argument of Load and time as the fourth; with time true the time
    // mode test expects no opponents. The level name defaults to "level9".
    bool LoadRacers(int racerCount, const LevelFileWriter& w, const std::string& name = "level9", bool time = false) {
        store->levelSettings.racerCount = racerCount;
        return Load(w, name, false, time);
    }
};

TEST(LevelRacers, TheFamilyLimitFollowsTheRankAndTheRacerCount) {
    // Level 4 has rank 1: one family serves every opponent, numbered from 5 down.
    Racers race;
    // Four start places for four racers, so no racer is dropped for lack of a place.
    RacingLevelSpec spec;
    spec.startPlaces = 4;
    ASSERT_TRUE(race.LoadRacers(4, RaceFixture::RacingLevel(spec), "level4"));
    // The files are kept in load order. With a single family, its numbers count down 5, 4, 3
    // across the three opponents.
    EXPECT_EQ(CPLevelParts::Racers(race.level).opponentModelFiles,
              (std::vector<std::string>{"subaru5_enemy.rdf", "subaru4_enemy.rdf", "subaru3_enemy.rdf"}));
    ASSERT_EQ(CPLevelParts::Racers(race.level).opponents.size(), 3u);
    // Each opponent's identity name equals the model file at the same index, so the two lists stay
    // aligned.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(CPPlayerParts::Identity(CPLevelParts::Racers(race.level).opponents[i]).name,
                  CPLevelParts::Racers(race.level).opponentModelFiles[i]);

    // The limit on families is min(4, max(1, rank / 3) + racers / 5): rank 4 (level 3) with
    // five racers allows two, rank 10 (level 8) with nine and rank 12 (level 12) with twelve all
    // four. No family serves more than five, each counts its own numbers down from 5; loads at
    // different clock times draw differently.
    struct Case {
        std::string level;
        int racers;
        int families;
    };
    // The fake clock gives each load a different time. Advancing 1.37 s between loads makes the
    // random family draw vary from one load to the next.
    Platform::FakeClock clock;
    Platform::SetClock(&clock);
    // The limits follow the formula above. Level 3: max(1, 4/3 = 1) + 5/5 = 2. Level 8: 10/3 = 3,
    // plus 9/5 = 1, gives 4. Level 12: 12/3 = 4, plus 12/5 = 2, gives 6, capped at 4.
    for (const Case& c : {Case{"level3", 5, 2}, Case{"level8", 9, 4}, Case{"level12", 12, 4}}) {
        std::map<std::string, int> seen;
        // Six loads per case give the draw enough chances to use more than one family.
        for (int load = 0; load < 6; ++load) {
            clock.AdvanceSeconds(1.37);
            Racers many;
            RacingLevelSpec wide;
            wide.startPlaces = c.racers;
            ASSERT_TRUE(many.LoadRacers(c.racers, RaceFixture::RacingLevel(wide), c.level)) << c.level;
            // One model file per opponent, that is one fewer than the racers.
            ASSERT_EQ(CPLevelParts::Racers(many.level).opponentModelFiles.size(),
                      static_cast<std::size_t>(c.racers - 1))
                << c.level;
            std::map<std::string, int> uses;
            for (const std::string& file : CPLevelParts::Racers(many.level).opponentModelFiles) {
                const OpponentFile f = Parse(file);
                // The order matters: a limit of n allows only the first n names of this list.
                const char* const families[4] = {"subaru", "celica", "tvr", "lister"};
                const auto allowed = std::find(families, families + c.families, f.family);
                EXPECT_NE(allowed, families + c.families) << c.level << " " << file;
                // n counts this family's files so far in this load. The n-th use must carry the
                // number 6 - n, so 5, then 4, then 3.
                const int n = ++uses[f.family];
                EXPECT_EQ(f.number, 6 - n) << file;
                ++seen[f.family];
            }
            // A family's numbers run from 5 down to 1, so it can serve at most five opponents in
            // one load.
            for (const auto& [family, n] : uses) EXPECT_LE(n, 5) << c.level << " " << family;
        }
        // Counted over all six loads, at least two families must appear, so the draw does not
        // always pick the first family.
        EXPECT_GE(seen.size(), 2u) << c.level << ": the draw uses more than one family";
    }
    // The fake clock is destroyed with this frame, so the global clock pointer is replaced with
    // nullptr before the test ends.
    Platform::SetClock(nullptr);
}

TEST(LevelRacers, MoreThanTwelveRacersAreTwelve) {
    Racers race;
    RacingLevelSpec spec;
    spec.startPlaces = 15;
    // The ring is widened so that fifteen places stand apart on it.
    spec.radius = 150.0f;
    ASSERT_TRUE(race.LoadRacers(15, RaceFixture::RacingLevel(spec), "level8"));
    // Fifteen racers are held to twelve: eleven opponents plus the human, and a grid length of 12.
    EXPECT_EQ(CPLevelParts::Racers(race.level).racerCount, 12);
    EXPECT_EQ(CPLevelParts::Racers(race.level).opponents.size(), 11u);
    EXPECT_EQ(CPLevelParts::Racers(race.level).gridLength, 12.0f);
}

// Start places written out of order, each well apart on the ring.
LevelFileWriter ShuffledPlaces() {
    // Places 03, 01 and 02 are written in that order, at quarter turns on the ring. The posts
    // straddle (100, 0), where place 03 stands.
    LevelFileWriter w;
    // A ring about the origin with radius 100, named "c_path".
    w.AddSpline(kxtest::RingSpline("c_path", 0.0f, 0.0f, 100.0f, 24));
    w.AddObject("enemy03", 100.0f, 0.0f, 0.0f);
    w.AddObject("enemy01", 0.0f, 100.0f, 0.0f);
    w.AddObject("enemy02", -100.0f, 0.0f, 0.0f);
    w.AddObject("stolb_start_left", 94.0f, 0.0f, 0.0f);
    w.AddObject("stolb_start_right", 106.0f, 0.0f, 0.0f);
    return w;
}

TEST(LevelRacers, PlacesAreSortedByNumberAndTheHumanTakesTheLastUsed) {
    Racers race;
    const LevelFileWriter w = ShuffledPlaces();
    ASSERT_TRUE(race.LoadRacers(3, w));
    // Each racer stands 2 units above its place marker on z.
    const D3DXVECTOR3 lift(0.0f, 0.0f, 2.0f);
    ASSERT_EQ(CPLevelParts::Racers(race.level).opponents.size(), 2u);
    // Opponents fill places in number order, 01 then 02. With three racers the human takes the
    // last used place, 03, though the file lists it first.
    ExpectNear(CPLevelParts::Racers(race.level).opponents[0]->GetPosition(), Position(w, "enemy01") + lift);
    ExpectNear(CPLevelParts::Racers(race.level).opponents[1]->GetPosition(), Position(w, "enemy02") + lift);
    ExpectNear(CPLevelParts::Racers(race.level).humanRacer->GetPosition(), Position(w, "enemy03") + lift);
    EXPECT_EQ(CPLevelParts::Racers(race.level).player, CPLevelParts::Racers(race.level).humanRacer.Get());
    EXPECT_TRUE(CPPlayerParts::Identity(CPLevelParts::Racers(race.level).humanRacer).isHuman);
    // Every racer is locked right after the load.
    EXPECT_TRUE(CPLevelParts::Racers(race.level).humanRacer->IsLocked());
    for (const auto& opponent : CPLevelParts::Racers(race.level).opponents) EXPECT_TRUE(opponent->IsLocked());

    // Two racers: the human takes place "02".
    Racers two;
    // With two racers only 01 and 02 are used, and the human takes 02.
    ASSERT_TRUE(two.LoadRacers(2, w));
    ExpectNear(CPLevelParts::Racers(two.level).humanRacer->GetPosition(), Position(w, "enemy02") + lift);

    // One racer: no opponent, the human on place "01".
    Racers one;
    ASSERT_TRUE(one.LoadRacers(1, w));
    EXPECT_TRUE(CPLevelParts::Racers(one.level).opponents.empty());
    ExpectNear(CPLevelParts::Racers(one.level).humanRacer->GetPosition(), Position(w, "enemy01") + lift);
}

TEST(LevelRacers, TimeModeHasNoOpponentsAndTakesThePlaceInFileOrder) {
    Racers race;
    const LevelFileWriter w = ShuffledPlaces();
    // Time mode is loaded with two racers, yet it gives no opponents.
    ASSERT_TRUE(race.LoadRacers(2, w, "level9", true));
    EXPECT_TRUE(CPLevelParts::Racers(race.level).opponents.empty());
    EXPECT_TRUE(CPLevelParts::Racers(race.level).opponentModelFiles.empty());
    // The second entry of the file, not place "02".
    ExpectNear(CPLevelParts::Racers(race.level).humanRacer->GetPosition(),
               Position(w, "enemy01") + D3DXVECTOR3(0.0f, 0.0f, 2.0f));
}

// Six racers are asked for but only three places exist.
TEST(LevelRacers, FewerPlacesThanRacersLowerTheCountAndNoPlaceFails) {
    Racers race;
    const LevelFileWriter w = ShuffledPlaces();
    ASSERT_TRUE(race.LoadRacers(6, w));
    // The count drops to the three places: two opponents, the human on 03, and the grid length of
    // a three-racer field.
    EXPECT_EQ(CPLevelParts::Racers(race.level).racerCount, 3);
    EXPECT_EQ(CPLevelParts::Racers(race.level).opponents.size(), 2u);
    ExpectNear(CPLevelParts::Racers(race.level).humanRacer->GetPosition(),
               Position(w, "enemy03") + D3DXVECTOR3(0.0f, 0.0f, 2.0f));
    EXPECT_EQ(CPLevelParts::Racers(race.level).gridLength, 6.0f);

    // The fixture's Load adds a place to a file without one: write the file as it is.
    Racers none;
    // Writing the file directly keeps it without any place. With no place the load fails and
    // leaves no human racer.
    none.store->levelSettings.racerCount = 2;
    none.store.Write("Data/Levels/level9.lvl", RaceFixture::RingLevel().Bytes());
    EXPECT_FALSE(none.LoadWritten("level9"));
    EXPECT_FALSE(CPLevelParts::Racers(none.level).humanRacer);
}

TEST(LevelRacers, WithoutStartPostsTheLineIsTheHumansPlace) {
    Racers race;
    RacingLevelSpec spec;
    // Without the stolb_start posts the start line falls back to the human's place with no span.
    spec.posts = false;
    const LevelFileWriter w = RaceFixture::RacingLevel(spec);
    ASSERT_TRUE(race.LoadRacers(2, w));
    ExpectNear(CPLevelParts::Route(race.level).startLineCentre, Position(w, "enemy02"));
    ExpectNear(CPLevelParts::Route(race.level).startLineSpan, D3DXVECTOR3(0.0f, 0.0f, 0.0f));

    Racers posts;
    const LevelFileWriter withPosts = RaceFixture::RacingLevel();
    ASSERT_TRUE(posts.LoadRacers(2, withPosts));
    const D3DXVECTOR3 left = Position(withPosts, "stolb_start_left");
    const D3DXVECTOR3 right = Position(withPosts, "stolb_start_right");
    // With posts, the span runs from the right post to the left and the centre is their midpoint.
    ExpectNear(CPLevelParts::Route(posts.level).startLineSpan, left - right);
    ExpectNear(CPLevelParts::Route(posts.level).startLineCentre, (left + right) / 2.0f);
}

TEST(LevelRacers, MissingRouteSplinesFallBackToTheCentrePath) {
    struct Case {
        bool path;
        bool right;
    };
    // All four combinations of the "path" and "right" splines being present or absent.
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        Racers race;
        RacingLevelSpec spec;
        spec.path = c.path;
        spec.right = c.right;
        ASSERT_TRUE(race.LoadRacers(2, RaceFixture::RacingLevel(spec))) << c.path << c.right;
        CPLevel& level = *race.level;
        ASSERT_EQ(CPLevelParts::Racers(level).opponents.size(), 1u);
        // The human's route line is the first line of the path spline when it exists, otherwise of
        // the centre path.
        CPSpline* route = c.path ? CPLevelParts::Route(level).path.Get() : CPLevelParts::Route(level).centrePath.Get();
        ASSERT_TRUE(route);
        EXPECT_EQ(CPPlayerParts::Standing(CPLevelParts::Racers(level).humanRacer).routeLine, route->GetFirstLine())
            << c.path << c.right;
        // Both racers face along the route where they stand: a quarter turn from the piece.
        for (const CPPlayer* racer :
             {CPLevelParts::Racers(level).humanRacer.Get(), CPLevelParts::Racers(level).opponents[0].Get()}) {
            // The racer's quaternion is turned into a matrix, and the local -y axis is rotated by
            // it to get the facing direction.
            D3DXMATRIX m;
            D3DXMatrixRotationQuaternion(&m, &racer->GetRotationQuaternion());
            const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
            D3DXVECTOR3 forward;
            D3DXVec3TransformNormal(&forward, &back, &m);
            const D3DXVECTOR3 p = racer->GetPosition();
            // On a ring about the origin the route runs at right angles to the radius, within the
            // angle of one piece.
            EXPECT_NEAR(forward.x * p.x + forward.y * p.y, 0.0f, 0.25f * std::sqrt(p.x * p.x + p.y * p.y))
                << c.path << c.right;
        }
        // The first AI vehicle belongs to the only opponent. Its centre piece is always the centre
        // path's first line, and its right piece is null without a right spline.
        const AI_Vehicle* driver = race.drivers->GetVehicle(0);
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->centrePiece, CPLevelParts::Route(level).centrePath->GetFirstLine());
        EXPECT_EQ(driver->rightPiece, c.right ? CPLevelParts::Route(level).rightPath->GetFirstLine() : nullptr)
            << c.right;
        // Without a path spline the vehicle has no current piece.
        if (!c.path) {
            EXPECT_EQ(driver->currentPiece, nullptr);
        }
    }
}

TEST(LevelRacers, CameraSettingsFromTheHumansCarDescription) {
    struct Case {
        std::string description;
        float distance1, height1, angle1, angleDiv1, distanceDiv1, fov1;
        float distance2, height2, angle2, angleDiv2, distanceDiv2, fov2;
        float distance3, height3;
    };
    // The start values are 0 for every field except the two fields of view, which start at 50.
    const Case cases[] = {
        // Every element and attribute.
        {"<camera distance='6' height='2.5' angle='0.3' angle_div='40' distance_div='30' fov='65'/>"
         "<camera2 distance='9' height='3' angle='0.2' angle_div='20' distance_div='10' fov='70'/>"
         "<camera3 distance='1.5' height='1.25'/>",
         6, 2.5f, 0.3f, 40, 30, 65, 9, 3, 0.2f, 20, 10, 70, 1.5f, 1.25f},
        // A second setting without a first keeps the first at its start values.
        {"<camera2 distance='9' height='3'/>", 0, 0, 0, 0, 0, 50, 9, 3, 0, 0, 0, 50, 0, 0},
        // Not numbers, infinities and values beyond the float range leave the fields as they are.
        {"<camera distance='nan' height='inf' angle='-infinity' angle_div='1e39' distance_div='x' fov='-1e300'/>"
         "<camera2 distance='NaN' height='' fov='4e38'/><camera3 distance='+inf' height='2'/>",
         0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 50, 0, 2},
        // No description at all.
        {"", 0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 50, 0, 0},
    };
    // The description goes to the human's car before the load, with a single racer so no opponent
    // element mixes in.
    for (const Case& c : cases) {
        Racers race;
        race.carDescription = c.description;
        ASSERT_TRUE(race.LoadRacers(1, RaceFixture::RacingLevel()));
        const CPLevel& l = *race.level;
        SCOPED_TRACE(c.description);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera1Distance, c.distance1);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera1Height, c.height1);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera1Angle, c.angle1);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera1AngleDiv, c.angleDiv1);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera1DistanceDiv, c.distanceDiv1);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera1Fov, c.fov1);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera2Distance, c.distance2);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera2Height, c.height2);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera2Angle, c.angle2);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera2AngleDiv, c.angleDiv2);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera2DistanceDiv, c.distanceDiv2);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera2Fov, c.fov2);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera3Distance, c.distance3);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera3Height, c.height3);
        // Mode 0 takes the first setting; the chase starts at its distance.
        EXPECT_EQ(CPLevelParts::Cameras(l).cameraMode, 0);
        // Mode 0 copies the first setting's distance into the active distance and into the chase
        // camera.
        EXPECT_EQ(CPLevelParts::Cameras(l).cameraDistance, c.distance1);
        EXPECT_EQ(CPLevelParts::Cameras(l).camera->distance, c.distance1);
        EXPECT_FALSE(CPLevelParts::Cameras(l).camera->IsExternalView());
    }
}

TEST(LevelRacers, CameraNumbersAreReadInTheCLocale) {
    // The comma locale makes ',' the decimal mark for the process. Reading "6.5" as 6.5 shows the
    // numbers are parsed in the C locale regardless.
    kxtest::CommaLocale comma;
    Racers race;
    race.carDescription = "<camera distance='6.5' height='1.25'/><camera2 angle='0.5'/>";
    ASSERT_TRUE(race.LoadRacers(1, RaceFixture::RacingLevel()));
    EXPECT_EQ(CPLevelParts::Cameras(race.level).camera1Distance, 6.5f);
    EXPECT_EQ(CPLevelParts::Cameras(race.level).camera1Height, 1.25f);
    EXPECT_EQ(CPLevelParts::Cameras(race.level).camera2Angle, 0.5f);
}

TEST(LevelRacers, AnOpponentsCameraElementGivesItsCameraRangeAndTheSecondSetting) {
    Racers race;
    // min and max give the opponent's camera range, truncated toward zero: 3.7 becomes 3 and -2.2
    // becomes -2.
    race.carDescription = "<camera distance='8' height='2' angle='0.1' min='3.7' max='-2.2'/>";
    ASSERT_TRUE(race.LoadRacers(2, RaceFixture::RacingLevel()));
    ASSERT_EQ(CPLevelParts::Racers(race.level).opponents.size(), 1u);
    EXPECT_EQ(CPPlayerParts::Identity(CPLevelParts::Racers(race.level).opponents[0]).cameraMin, 3);
    EXPECT_EQ(CPPlayerParts::Identity(CPLevelParts::Racers(race.level).opponents[0]).cameraMax, -2);
    // The human's own "camera" element is its first setting; its missing "camera2" leaves the
    // opponent's values in the second.
    EXPECT_EQ(CPLevelParts::Cameras(race.level).camera1Distance, 8.0f);
    EXPECT_EQ(CPLevelParts::Cameras(race.level).camera2Distance, 8.0f);
    EXPECT_EQ(CPLevelParts::Cameras(race.level).camera2Height, 2.0f);
    EXPECT_EQ(CPLevelParts::Cameras(race.level).camera2Angle, 0.1f);

    // Integer parts outside the int range and words are not taken.
    Racers hostile;
    // 1e10 is beyond the int range and "nan" is a word, so both fields stay at 0.
    hostile.carDescription = "<camera min='1e10' max='nan'/>";
    ASSERT_TRUE(hostile.LoadRacers(2, RaceFixture::RacingLevel()));
    EXPECT_EQ(CPPlayerParts::Identity(CPLevelParts::Racers(hostile.level).opponents[0]).cameraMin, 0);
    EXPECT_EQ(CPPlayerParts::Identity(CPLevelParts::Racers(hostile.level).opponents[0]).cameraMax, 0);
}

TEST(LevelRacers, ModelPartsHiddenByTheCarModel) {
    struct Case {
        std::string model;
        std::vector<std::string> hidden;
        std::vector<std::string> shown;
    };
    // The hidden parts depend on the model name: "uaz" hides "light", "volswagen_toureg" hides the
    // halo parts, and "zil_130_" hides nothing.
    const Case cases[] = {
        {"uaz", {"light"}, {"halo", "halo_blend"}},
        {"volswagen_toureg", {"halo", "halo_blend"}, {"light"}},
        {"zil_130_", {}, {"light", "halo", "halo_blend"}},
    };
    for (const Case& c : cases) {
        Racers race;
        // The human's car model comes from the store's player name, and its file is that name plus
        // ".rdf".
        race.store->playerName = c.model;
        // The fixture builds the model from this factory, which gives every case the same three
        // named children to look up.
        race.models[c.model + ".rdf"] = [] {
            CPSmartPtr<CPGameObject> car = kxtest::MakeCarObject("car");
            for (const char* part : {"light", "halo", "halo_blend"})
                car->AddChild(CPSmartPtr<CPGameObject>(new CPGameObject(part)));
            return car;
        };
        ASSERT_TRUE(race.LoadRacers(1, RaceFixture::RacingLevel())) << c.model;
        EXPECT_EQ(CPLevelParts::Racers(race.level).playerCarModel, c.model);
        EXPECT_EQ(CPPlayerParts::Identity(CPLevelParts::Racers(race.level).humanRacer).name, c.model);
        for (const std::string& part : c.hidden) {
            CPSmartPtr<CPGameObject> object = CPLevelParts::Racers(race.level).humanRacer->FindObject(part);
            ASSERT_TRUE(object) << c.model << " " << part;
            EXPECT_FALSE(object->IsVisible()) << c.model << " " << part;
        }
        for (const std::string& part : c.shown) {
            CPSmartPtr<CPGameObject> object = CPLevelParts::Racers(race.level).humanRacer->FindObject(part);
            ASSERT_TRUE(object) << c.model << " " << part;
            EXPECT_TRUE(object->IsVisible()) << c.model << " " << part;
        }
    }
}

TEST(LevelRacers, GridLengthByRacerCount) {
    // Grid lengths seen for each racer count: 6 for one and two racers, 8 for five, then 6 for six
    // and 9 for nine.
    const std::pair<int, float> cases[] = {{1, 6.0f}, {2, 6.0f}, {5, 8.0f}, {6, 6.0f}, {9, 9.0f}};
    for (const auto& [racers, grid] : cases) {
        Racers race;
        RacingLevelSpec spec;
        spec.startPlaces = racers;
        ASSERT_TRUE(race.LoadRacers(racers, RaceFixture::RacingLevel(spec), "level8")) << racers;
        EXPECT_EQ(CPLevelParts::Racers(race.level).gridLength, grid) << racers;
    }
}

// A straight route from x = -190 to 190 (closed back to its start by the spline's last piece);
// race order runs towards -x. The human's place and the start posts sit at x = x0.
LevelFileWriter StraightLevel(float x0, int places) {
    // One straight spline along the x axis from -190 to 190, built from 38 pieces.
    LevelFileWriter w;
    w.AddSpline(kxtest::StraightSpline("c_path", -190.0f, 0.0f, 190.0f, 0.0f, 38));
    for (int i = 0; i < places; ++i) {
        char name[32];
        // Names run from the highest number down, so the highest-numbered place stands at x0 and
        // enemy01 stands farthest toward +x.
        std::snprintf(name, sizeof name, "enemy%02d", places - i);
        // Places are 12 units apart toward +x, that is behind x0 in race order.
        w.AddObject(name, x0 + 12.0f * static_cast<float>(i), 0.0f, 0.0f);
    }
    // The posts stand at y = 6 and y = -6, which puts the start line's centre at (x0, 0, 0).
    w.AddObject("stolb_start_left", x0, 6.0f, 0.0f);
    w.AddObject("stolb_start_right", x0, -6.0f, 0.0f);
    return w;
}

// The highest point of a piece raised by 4, over the mean of its ends and centre.
D3DXVECTOR3 Top(const CPLine& piece) {
    // On a flat road every z is 0, so Top gives the piece's mean x and y at z = 4.
    return D3DXVECTOR3((piece.start.x + piece.end.x + piece.centre.x) / 3.0f,
                       (piece.start.y + piece.end.y + piece.centre.y) / 3.0f,
                       std::max({piece.start.z, piece.end.z, piece.centre.z}) + 4.0f);
}

TEST(LevelRacers, TheStartCameraWalksBackFromTheStartLineForTheGridsLength) {
    // With one racer there is no opponent, which checks the walk for a human-only grid as well.
    for (int racers : {1, 2, 4, 7}) {
        Racers race;
        ASSERT_TRUE(race.LoadRacers(racers, StraightLevel(-60.0f, racers), "level8")) << racers;
        const CPLevel& l = *race.level;
        // The near point: 3 above the human and 15 ahead.
        const D3DXVECTOR3 human = CPLevelParts::Racers(l).humanRacer->GetPosition();
        ExpectNear(CPLevelParts::Cameras(l).startCameraNearPoint,
                   human + D3DXVECTOR3(0.0f, 0.0f, 3.0f) + 15.0f * CPLevelParts::Route(l).playerStartDirection);
        EXPECT_NEAR(D3DXVec3Length(&CPLevelParts::Route(l).playerStartDirection), 1.0f, 1e-5f);

        // The flight points: the near point, then the pieces' tops from the piece nearest the
        // start line backwards in race order, until the walk reaches its length.
        const CPLine* piece = nullptr;
        for (int i = 0; i < CPLevelParts::Route(l).centrePath->GetLineCount(); ++i) {
            const CPLine* line = CPLevelParts::Route(l).centrePath->GetLine(i);
            const D3DXVECTOR3 at(-60.0f, 0.0f, human.z);
            if (!piece || Distance(line->centre, at) < Distance(piece->centre, at)) piece = line;
        }
        ASSERT_TRUE(piece);
        // The walk length is 17.5 × (racers + 3) below six racers and 17.5 × racers from six up.
        // One racer gives 70 and seven racers give 122.5.
        const float flight = racers < 6 ? 17.5f * static_cast<float>(racers + 3) : 17.5f * static_cast<float>(racers);
        std::vector<D3DXVECTOR3> raw{CPLevelParts::Cameras(l).startCameraNearPoint};
        float walked = 0.0f;
        // Each step adds the gap from the last point to this piece's top, then follows the piece's
        // previous link. The walk stops once the total reaches the walk length.
        for (; walked < flight; piece = piece->previous) {
            walked += Distance(Top(*piece), raw.back());
            raw.push_back(Top(*piece));
        }
        const std::vector<D3DXVECTOR3>& points = CPLevelParts::Cameras(l).startCameraPath.points;
        ASSERT_GE(raw.size(), 4u) << racers;
        // Smoothing yields 9 points for each of raw.size() - 3 spans, plus one. For example, 8 raw
        // points give 46 smoothed points.
        ASSERT_EQ(points.size(), 1 + 9 * (raw.size() - 3)) << racers;
        // The smoothed path starts at the first piece's top and ends between the third and the
        // second last points, 4 above the road.
        ExpectNear(points.front(), raw[1]);
        EXPECT_EQ(points.front().z, 4.0f);
        EXPECT_GT(points.back().x, raw[raw.size() - 2].x);
        EXPECT_LT(points.back().x, raw[raw.size() - 3].x);
        // The path is loaded but not yet run: no length flown, no swing, and a zero look point.
        EXPECT_EQ(CPLevelParts::Cameras(l).startCameraPath.pathLength, 0.0f);
        EXPECT_FALSE(CPLevelParts::Cameras(l).startCameraPath.swingStarted);
        ExpectNear(CPLevelParts::Cameras(l).startCameraLook, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    }
}

TEST(LevelRacers, TheStartCameraBeginsAHundredUnitsFromTheStartLineTenUnitsUp) {
    // Start lines at three spots, on both sides of the origin.
    for (float x0 : {-60.0f, 45.0f, -100.0f}) {
        Racers race;
        ASSERT_TRUE(race.LoadRacers(1, StraightLevel(x0, 1), "level8")) << x0;
        const CPLevel& l = *race.level;
        // Distances along the route; the start camera begins 100 units beyond the start line on
        // the far side from the near point.
        float dStart = 0.0f;
        float dNear = 0.0f;
        CPLevelParts::Route(l).centrePath->GetDistanceAtPoint(CPLevelParts::Route(l).startLineCentre, dStart, 10.0f);
        CPLevelParts::Route(l).centrePath->GetDistanceAtPoint(CPLevelParts::Cameras(l).startCameraNearPoint, dNear,
                                                              10.0f);
        // s picks the side. When the start line is farther along the route than the near point, s
        // = -1 and the camera point lies 100 units farther along. Otherwise it lies 100 units
        // before the line.
        const float s = dStart > dNear ? -1.0f : 1.0f;
        D3DXVECTOR3 a(0.0f, 0.0f, 0.0f);
        D3DXVECTOR3 direction(0.0f, 0.0f, 0.0f);
        CPLevelParts::Route(l).centrePath->GetPointAtDistance(dStart - 100.0f * s, a, direction);
        ExpectNear(CPLevelParts::Cameras(l).cameraStartPoint, a + D3DXVECTOR3(0.0f, 0.0f, 10.0f));
        // About 100 units from the line along the straight, on the side away from the near point.
        EXPECT_NEAR(std::fabs(a.x - x0), 100.0f, 3.0f) << x0;
        EXPECT_LT((a.x - x0) * (CPLevelParts::Cameras(l).startCameraNearPoint.x - x0), 0.0f) << x0;
    }
}

TEST(LevelRacers, TheRouteStartAndTheRacePaths) {
    Racers race;
    ASSERT_TRUE(race.LoadRacers(1, StraightLevel(-5.0f, 1), "level8"));
    const CPLevel& l = *race.level;
    D3DXVECTOR3 p0(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 d0(0.0f, 0.0f, 0.0f);
    // The route start is the spline's point at distance 0, lifted 2 on z. Its direction is the
    // reverse of the spline's, since race order runs toward -x.
    CPLevelParts::Route(l).centrePath->GetPointAtDistance(0.0f, p0, d0);
    ExpectNear(CPLevelParts::Route(l).routeStartPoint, p0 + D3DXVECTOR3(0.0f, 0.0f, 2.0f));
    ExpectNear(CPLevelParts::Route(l).routeStartDirection, -d0);
    ExpectNear(CPLevelParts::Route(l).routeStartPoint, D3DXVECTOR3(-190.0f, 0.0f, 2.0f), 0.05f);
    // The level has only "c_path", so both the progress path and the player line use the centre
    // path.
    EXPECT_EQ(CPLevelParts::Route(l).progressPath.Get(), CPLevelParts::Route(l).centrePath.Get());
    EXPECT_EQ(CPLevelParts::Route(l).playerLine.Get(), CPLevelParts::Route(l).centrePath.Get());
    EXPECT_TRUE(CPLevelParts::Route(l).playerStartLine);
}

TEST(LevelRacers, FlagsWithinAHundredUnitsJoinTheirCheckpointInListOrder) {
    LevelFileWriter w = RaceFixture::RingLevel();
    // The checkpoint is at the origin. The flags lie at distances 80, 50, 100.5 and 100 from it.
    w.AddObject("enemy01", 100.0f, 0.0f, 0.0f);
    w.AddObject("checkpoint01", 0.0f, 0.0f, 0.0f);
    // The farther flag comes first in the list: the first flag is the first in list order.
    w.AddObject("cflag01", 80.0f, 0.0f, 0.0f);
    w.AddObject("cflag02", 0.0f, 50.0f, 0.0f);
    w.AddObject("cflag03", 0.0f, -100.5f, 0.0f);
    w.AddObject("cflag04", -100.0f, 0.0f, 0.0f);
    Racers race;
    ASSERT_TRUE(race.LoadRacers(1, w));
    ASSERT_EQ(CPLevelParts::Checkpoints(race.level).checkpoints.size(), 1u);
    const SPCheckpoint& c = CPLevelParts::Checkpoints(race.level).checkpoints[0];
    // flag1 is the first flag within reach in list order, cflag01 at 80. Each later flag within
    // reach replaces flag2: first cflag02, then cflag04 at exactly 100. cflag03 at 100.5 is out of
    // reach.
    ASSERT_TRUE(c.flag1);
    ASSERT_TRUE(c.flag2);
    ExpectNear(c.flag1->GetPosition(), D3DXVECTOR3(80.0f, 0.0f, 0.0f));
    ExpectNear(c.flag1Position, D3DXVECTOR3(80.0f, 0.0f, 0.0f));
    // The last flag within reach (100 included) overwrites the second.
    ExpectNear(c.flag2->GetPosition(), D3DXVECTOR3(-100.0f, 0.0f, 0.0f));
    ExpectNear(c.flag2Position, D3DXVECTOR3(-100.0f, 0.0f, 0.0f));
}

TEST(CameraSetting, EachModeTakesItsSettingAndViewAndTheCarsVolume) {
    Racers race;
    race.carDescription = "<camera distance='6' height='2.5' angle='0.3' angle_div='40' distance_div='30'/>"
                          "<camera2 distance='9' height='3' angle='0.2' angle_div='20' distance_div='10'/>";
    ASSERT_TRUE(race.LoadRacers(1, RaceFixture::RacingLevel()));
    CPLevel& l = *race.level;
    // The human car's heading, which modes 0 and 1 are expected to copy into the yaw target.
    const float heading = CPLevel::HeadingOf(CPLevelParts::Racers(l).humanRacer.Get());
    struct Case {
        int mode;
        float distance, height, angle, angleDiv, distanceDiv;
        bool external;
    };
    for (const Case& c : {Case{1, 9, 3, 0.2f, 20, 10, false}, Case{2, 6, 2.5f, 0.3f, 40, 30, true},
                          Case{0, 6, 2.5f, 0.3f, 40, 30, false}}) {
        // Each pass first sets the yaw target to 123. After the selection it stays 123 only in
        // mode 2, the external view, while modes 0 and 1 turn it to the car's heading.
        CPLevelParts::Cameras(l).camera->SetTargetYaw(123.0f);
        // Mode 1 takes the second setting, and modes 2 and 0 take the first. Only mode 2 switches
        // to the external view.
        l.SelectCameraSetting(c.mode);
        EXPECT_EQ(CPLevelParts::Cameras(l).cameraMode, c.mode);
        EXPECT_EQ(CPLevelParts::Cameras(l).cameraDistance, c.distance) << c.mode;
        EXPECT_EQ(CPLevelParts::Cameras(l).cameraHeight, c.height) << c.mode;
        EXPECT_EQ(CPLevelParts::Cameras(l).cameraAngle, c.angle) << c.mode;
        EXPECT_EQ(CPLevelParts::Cameras(l).cameraAngleDiv, c.angleDiv) << c.mode;
        EXPECT_EQ(CPLevelParts::Cameras(l).cameraDistanceDiv, c.distanceDiv) << c.mode;
        EXPECT_EQ(CPLevelParts::Cameras(l).camera->IsExternalView(), c.external) << c.mode;
        // The car-fixed view leaves the camera's yaw target alone.
        EXPECT_EQ(CPLevelParts::Cameras(l).camera->GetTargetYaw(), c.external ? 123.0f : heading) << c.mode;
        // Changing the camera setting leaves the player pointer on the human racer.
        EXPECT_EQ(CPLevelParts::Racers(l).player, CPLevelParts::Racers(l).humanRacer.Get());
    }
}

} // namespace
