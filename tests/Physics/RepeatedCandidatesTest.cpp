// Terrain answers that list a triangle more than once (a grid lists it in every cell it
// crosses): the simulator tests each triangle once, reading its box once for the shape
// test and every sensor, and must answer exactly as reading the list as given would.

#include "Physics/RbCollide.h"
#include "PhysicsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

bool RepeatBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameHit(const RbSensorHit& a, const RbSensorHit& b) {
    return RepeatBits(a.depth, b.depth) && RepeatBits(a.point.x, b.point.x) && RepeatBits(a.point.y, b.point.y) &&
           RepeatBits(a.point.z, b.point.z) && RepeatBits(a.normal.x, b.normal.x) &&
           RepeatBits(a.normal.y, b.normal.y) && RepeatBits(a.normal.z, b.normal.z);
}

bool RepeatContact(const RbContact& a, const RbContact& b) {
    if (a.collided != b.collided) return false;
    if (!a.collided) return true;
    return RepeatBits(a.depth, b.depth) && RepeatBits(a.normal.x, b.normal.x) && RepeatBits(a.normal.y, b.normal.y) &&
           RepeatBits(a.normal.z, b.normal.z) && RepeatBits(a.offsetA.x, b.offsetA.x) &&
           RepeatBits(a.offsetA.y, b.offsetA.y) && RepeatBits(a.offsetA.z, b.offsetA.z) &&
           RepeatBits(a.offsetB.x, b.offsetB.x) && RepeatBits(a.offsetB.y, b.offsetB.y) &&
           RepeatBits(a.offsetB.z, b.offsetB.z) && a.materialB == b.materialB;
}

// A fan of six triangles round a vertex at the origin, its rim at different heights (no
// two fan triangles share a plane), beside a bumpy 6 x 6 grid. A segment from (0, 0, 0.5)
// to (0, 0, -0.5) meets every fan triangle at the origin with the same depth, 0.5 exactly
// (its ends are powers of two apart), and a different normal: only the order decides.
struct CandidateTerrain {
    std::vector<RbVector> vertices;
    std::vector<RbTriangle> triangles;
    int fanTriangles = 6;

    CandidateTerrain() {
        vertices.push_back(RbVec(0, 0, 0));
        for (int k = 0; k < 6; ++k) {
            const float angle = 2.0f * 3.14159265f * static_cast<float>(k) / 6.0f;
            vertices.push_back(RbVec(std::cos(angle), std::sin(angle), 0.1f * static_cast<float>(k) - 0.2f));
        }
        for (int k = 0; k < 6; ++k) {
            RbTriangle t;
            t.vertex[0] = 0;
            t.vertex[1] = 1 + k;
            t.vertex[2] = 1 + (k + 1) % 6;
            t.material = 10 + k;
            t.boxMaterial = 20 + k;
            triangles.push_back(t);
        }
        const int base = static_cast<int>(vertices.size());
        const int cells = 6;
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i)
                vertices.push_back(
                    RbVec(2.0f + 0.5f * static_cast<float>(i), -1.5f + 0.5f * static_cast<float>(j),
                          0.2f * std::sin(1.3f * static_cast<float>(i)) * std::cos(0.9f * static_cast<float>(j))));
        std::vector<RbTriangle> grid;
        AppendGridTriangles(cells, cells, grid);
        for (RbTriangle& t : grid) {
            for (int32_t& v : t.vertex) v += base;
            t.material = static_cast<int32_t>(triangles.size()) % 7;
            t.boxMaterial = 30 + static_cast<int32_t>(triangles.size()) % 5;
            triangles.push_back(t);
        }
        // One grid triangle tested vertically only, one with a corner that is not a number.
        triangles[20].testMode = 1;
        vertices[base + 30].z = std::nanf("");
    }
    int Count() const { return static_cast<int>(triangles.size()); }
};

// Every triangle two to four times, shuffled, with unreadable entries among them.
std::vector<int> RepeatedAnswer(const CandidateTerrain& terrain, std::mt19937& random) {
    std::vector<int> answer;
    for (int t = 0; t < terrain.Count(); ++t)
        for (int n = 0, copies = 2 + static_cast<int>(random() % 3); n < copies; ++n) answer.push_back(t);
    answer.push_back(-1);
    answer.push_back(terrain.Count());
    answer.push_back(1 << 30);
    std::shuffle(answer.begin(), answer.end(), random);
    return answer;
}

RbGeometry Mesh(const CandidateTerrain& terrain, const int* candidates, int count) {
    RbGeometry mesh;
    mesh.SetDefaults();
    mesh.SetTriangleMesh(candidates, count, terrain.triangles.data(), terrain.Count(), terrain.vertices.data());
    return mesh;
}

} // namespace

TEST(RepeatedCandidates, EachTriangleOnceWhereItFirstAppearsWithItsLastPlace) {
    struct Case {
        std::vector<int> answer;
        int triangleCount;
        std::vector<int> kept;
        std::vector<int> last;
    };
    const Case cases[] = {
        {{5, 2, 5, -1, 9, 2, 100, 5}, 10, {5, 2, 9}, {7, 5, 4}},
        {{}, 10, {}, {}},
        {{-4, 10, 11}, 10, {}, {}},
        {{3}, 4, {3}, {0}},
        {{0, 0, 0, 1}, 2, {0, 1}, {2, 3}},
    };
    std::vector<RbVector> vertices(3, RbVec(0, 0, 0));
    std::vector<RbTriangle> triangles(100);
    for (RbTriangle& t : triangles) t.vertex[0] = t.vertex[1] = t.vertex[2] = 0;
    RbDistinctCandidates distinct;
    for (const Case& c : cases) {
        ASSERT_TRUE(distinct.Build(c.answer.data(), static_cast<int>(c.answer.size()), triangles.data(),
                                   c.triangleCount, vertices.data()));
        ASSERT_EQ(distinct.Count(), static_cast<int>(c.kept.size()));
        for (int i = 0; i < distinct.Count(); ++i) {
            EXPECT_EQ(distinct.Candidates()[i], c.kept[i]) << i;
            EXPECT_EQ(distinct.LastPlaces()[i], c.last[i]) << i;
        }
    }
    // A triangle count past what the marks hold: the answer is read as given.
    const int one = 0;
    EXPECT_FALSE(distinct.Build(&one, 1, triangles.data(), RbDistinctCandidates::kMostTriangles + 1, vertices.data()));
    EXPECT_EQ(distinct.Count(), 0);
    // So is an answer longer than the places the marks hold.
    const std::vector<int> longAnswer(RbDistinctCandidates::kMostCandidates + 1, 3);
    EXPECT_FALSE(
        distinct.Build(longAnswer.data(), static_cast<int>(longAnswer.size()), triangles.data(), 10, vertices.data()));
    EXPECT_EQ(distinct.Count(), 0);
}

TEST(RepeatedCandidates, MarksStayRightAcrossManyAnswers) {
    // The marks hold 16-bit stamps that wrap: answers past the wrap still see each triangle once.
    CandidateTerrain terrain;
    RbDistinctCandidates distinct;
    std::mt19937 random(5);
    for (int n = 0; n < 70000; ++n) {
        std::vector<int> answer;
        const int first = static_cast<int>(random() % 40);
        for (int k = 0; k < 12; ++k) answer.push_back(first + k % 5);
        ASSERT_TRUE(distinct.Build(answer.data(), static_cast<int>(answer.size()), terrain.triangles.data(),
                                   terrain.Count(), terrain.vertices.data()));
        ASSERT_EQ(distinct.Count(), 5) << n;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(distinct.Candidates()[k], first + k);
            EXPECT_EQ(distinct.LastPlaces()[k], 10 + k - (k >= 2 ? 5 : 0));
        }
    }
}

TEST(RepeatedCandidates, SensorHitsAreTheSameBitForBit) {
    CandidateTerrain terrain;
    // The fixture's tie is real: two fan triangles in either order give different hits.
    {
        const int orders[2][2] = {{0, 1}, {1, 0}};
        RbSensorHit hits[2];
        for (int k = 0; k < 2; ++k) {
            RbGeometry mesh = Mesh(terrain, orders[k], 2);
            hits[k] = RbSensorTestGeometry(RbVec(0, 0, 0.5f), RbVec(0, 0, -1), 1.0f, mesh);
            ASSERT_EQ(hits[k].depth, 0.5f);
        }
        ASSERT_FALSE(SameHit(hits[0], hits[1]));
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-1.2f, 5.2f), up(0.3f, 1.0f), tilt(-0.3f, 0.3f);
    RbDistinctCandidates distinct;
    RbSensorTriangles shared;
    int hits = 0;
    for (int answerNumber = 0; answerNumber < 30; ++answerNumber) {
        const std::vector<int> answer = RepeatedAnswer(terrain, random);
        const RbGeometry raw = Mesh(terrain, answer.data(), static_cast<int>(answer.size()));
        ASSERT_TRUE(distinct.Build(answer.data(), static_cast<int>(answer.size()), terrain.triangles.data(),
                                   terrain.Count(), terrain.vertices.data()));
        RbGeometry once = Mesh(terrain, distinct.Candidates(), distinct.Count());
        once.meshBoxes = &distinct.Boxes();
        // Four segments to an answer, as a car's wheels read it; every other answer
        // is read with the segments' joined box as the focus.
        std::vector<RbVector> origins, segments;
        for (int n = 0; n < 4; ++n) {
            if (n == 0 && answerNumber % 3 == 0) {
                origins.push_back(RbVec(0, 0, 0.5f));
                segments.push_back(RbVec(0, 0, -1));
            } else {
                origins.push_back(RbVec(across(random), across(random) - 2.0f, up(random)));
                segments.push_back(RbVec(tilt(random), tilt(random), -1.5f));
            }
        }
        shared.Reset();
        if (answerNumber % 2 == 1) {
            RbVector low, high;
            for (int n = 0; n < 4; ++n) {
                RbVector l, h;
                RbSensorSegmentBox(origins[n], segments[n], l, h);
                low = n == 0 ? l : RbVec(std::min(low.x, l.x), std::min(low.y, l.y), std::min(low.z, l.z));
                high = n == 0 ? h : RbVec(std::max(high.x, h.x), std::max(high.y, h.y), std::max(high.z, h.z));
            }
            shared.Focus(once, low, high);
        }
        for (int n = 0; n < 4; ++n) {
            const float length = RbLength(segments[n]);
            const RbSensorHit expected = RbSensorTestGeometry(origins[n], segments[n], length, raw);
            const RbSensorHit got =
                RbSensorTestTriangles(origins[n], segments[n], length, once, shared, distinct.LastPlaces());
            EXPECT_TRUE(SameHit(expected, got)) << "answer " << answerNumber << " segment " << n;
            hits += expected.depth > 0.0f ? 1 : 0;
        }
    }
    EXPECT_GT(hits, 30); // the segments reach the fan and the grid, not only the gaps beside them
}

TEST(RepeatedCandidates, ShapeContactsAreTheSameBitForBit) {
    CandidateTerrain terrain;
    std::mt19937 random(17);
    std::uniform_real_distribution<float> across(-1.0f, 5.0f), height(-0.3f, 0.6f), angle(-0.6f, 0.6f);
    RbDistinctCandidates distinct;
    RbGeometry box, sphere, cylinder;
    box.SetDefaults();
    box.SetBoxDimensions(0.8f, 0.6f, 0.5f);
    sphere.SetDefaults();
    sphere.SetSphere(0.4f);
    cylinder.SetDefaults();
    cylinder.SetCylinderShape(0.5f, 0.8f);
    int touches = 0;
    for (int answerNumber = 0; answerNumber < 40; ++answerNumber) {
        const std::vector<int> answer = RepeatedAnswer(terrain, random);
        const RbGeometry raw = Mesh(terrain, answer.data(), static_cast<int>(answer.size()));
        ASSERT_TRUE(distinct.Build(answer.data(), static_cast<int>(answer.size()), terrain.triangles.data(),
                                   terrain.Count(), terrain.vertices.data()));
        RbGeometry once = Mesh(terrain, distinct.Candidates(), distinct.Count());
        once.meshBoxes = &distinct.Boxes();
        for (int n = 0; n < 6; ++n) {
            const RbMatrix pose = Pose(AxisAngle(RbNormalize(RbVec(angle(random), angle(random), 1.0f)), angle(random)),
                                       across(random), across(random) - 2.0f, height(random));
            RbContact expected, got;
            RbTestBoxMesh(expected, box, pose, raw);
            RbTestBoxMesh(got, box, pose, once);
            EXPECT_TRUE(RepeatContact(expected, got)) << "box, answer " << answerNumber << " pose " << n;
            touches += expected.collided ? 1 : 0;
            RbTestSphereMesh(expected, sphere, pose, raw);
            RbTestSphereMesh(got, sphere, pose, once);
            EXPECT_TRUE(RepeatContact(expected, got)) << "sphere, answer " << answerNumber << " pose " << n;
            RbTestCylinderMesh(expected, cylinder, pose, raw);
            RbTestCylinderMesh(got, cylinder, pose, once);
            EXPECT_TRUE(RepeatContact(expected, got)) << "cylinder, answer " << answerNumber << " pose " << n;
        }
    }
    EXPECT_GT(touches, 40);
}

namespace {

struct Answer {
    const CandidateTerrain* terrain = nullptr;
    std::vector<int> candidates;
};
Answer* g_answer = nullptr;

void AnswerRepeated(const RbVector*, const RbVector*, const int** candidates, const RbTriangle** triangles,
                    const RbVector** vertices, int* candidateCount, int* triangleCount, RbRigidBody*) {
    *candidates = g_answer->candidates.data();
    *candidateCount = static_cast<int>(g_answer->candidates.size());
    *triangles = g_answer->terrain->triangles.data();
    *triangleCount = g_answer->terrain->Count();
    *vertices = g_answer->terrain->vertices.data();
}

class HitReader : public RbControllerCallback {
public:
    void OnControllerStep(RbController*, float) override {
        hits.clear();
        for (RbSensor* s : sensors) hits.push_back({s->GetHitDepth(), s->GetHitNormal(), s->GetHitPoint()});
    }
    std::vector<RbSensor*> sensors;
    std::vector<RbSensorHit> hits;
};

} // namespace

TEST(RepeatedCandidates, WheelSensorsThroughTheStepReadTheAnswerAsGiven) {
    // A still body over the fan with four sensors, one straight down onto the fan's
    // middle vertex, answered with every triangle repeated: each sensor's hit is the
    // one its segment gets from the whole answer read in order.
    CandidateTerrain terrain;
    Answer answer;
    answer.terrain = &terrain;
    g_answer = &answer;
    std::mt19937 random(23);
    RbSimulatorPtr sim = MakeSimulator(RbSimulatorSizes{}, 0.0f);
    sim->SetTerrainQuery(AnswerRepeated);
    sim->GetResponseTable()->Set(0, -1, 0);
    RbRigidBody* body = sim->NewRigidBody();
    body->AttachGeometry()->SetBoxDimensions(0.2f, 0.2f, 0.2f);
    HitReader reader;
    const RbVector origins[4] = {RbVec(0, 0, 0.5f), RbVec(0.3f, 0.2f, 0.5f), RbVec(-0.4f, 0.1f, 0.4f),
                                 RbVec(0.1f, -0.5f, 0.6f)};
    for (const RbVector& o : origins) {
        RbSensor* s = body->AttachSensor();
        s->SetSegment(o, RbVec(0, 0, -1));
        reader.sensors.push_back(s);
    }
    body->UpdateBounds();
    body->SetPosition(RbVec(0, 0, 0));
    body->UpdateBounds();
    body->AttachController(&reader, 0);
    for (int round = 0; round < 5; ++round) {
        answer.candidates = RepeatedAnswer(terrain, random);
        sim->Advance(kStep, 1, nullptr);
        ASSERT_EQ(reader.hits.size(), 4u);
        const RbGeometry raw = Mesh(terrain, answer.candidates.data(), static_cast<int>(answer.candidates.size()));
        for (int n = 0; n < 4; ++n) {
            const RbSensorHit expected = RbSensorTestGeometry(origins[n], RbVec(0, 0, -1), 1.0f, raw);
            ASSERT_GT(expected.depth, 0.0f) << n;
            EXPECT_TRUE(SameHit(expected, reader.hits[n])) << "round " << round << " sensor " << n;
        }
    }
    g_answer = nullptr;
}
