// Contacts reaching the collision callback, terrain queries and line sensors.

#include "Physics/RbCollide.h"
#include "PhysicsTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

namespace {

// Tests how the simulator reports contacts and sensor hits: pair contacts between rigid, animated
// and particle bodies reaching a collision callback, terrain triangles supplied by a query
// callback or by the simulator's own terrain tree, position corrections made by contact response,
// and line sensors against boxes, cylinders, meshes and terrain. The fixture installs
// RecordContact, which copies every record into g_reports, and points g_terrain at its own
// TerrainAnswer so the free function AnswerTerrain can hand that answer's arrays to the simulator
// and log each query. A test sets response table entries, builds bodies and terrain, advances one
// or more steps, then checks the copied records or the values a SensorReader captured during the
// step.
const float kPiContacts = 3.14159265f;

// One entry per callback invocation, holding a by-value copy of the record the callback was given.
struct Reported {
    RbCollisionInfo info;
};
// The callback receives only the record, so results are gathered in a namespace global; SetUp
// empties it before every test.
std::vector<Reported> g_reports;
void RecordContact(RbCollisionInfo* info) { g_reports.push_back({*info}); }

// The terrain the query callback answers with.
struct TerrainAnswer {
    // Shared by every square added; triangle vertex indices are absolute positions in this vector.
    std::vector<RbVector> vertices;
    std::vector<RbTriangle> triangles;
    // Triangle indices handed back as the query's candidates; tests may append out-of-range
    // entries after calling Square.
    std::vector<int> candidates;
    // Counts queries, letting tests check how many bodies were tested against terrain in a step.
    int calls = 0;
    RbVector lastMin, lastMax;
    RbRigidBody* lastBody = nullptr;
    // When set, the answer writes only a candidate count of 5 and leaves the array pointers and
    // triangle count unwritten.
    bool nullArrays = false;

    // Appends a flat square of side 2 * half at height z, split along the corner 0 to corner 2
    // diagonal into two triangles that share the given material, test mode and box material, and
    // lists both as candidates. A first call on an empty answer adds triangles {0,1,2} and {0,2,3}
    // with candidates 0 and 1; a second call adds {4,5,6} and {4,6,7} with candidates 2 and 3.
    void Square(float z, float half, int material, int mode, int boxMaterial) {
        // Offsetting by the current vertex count lets several squares sit in the same arrays
        // without their indices colliding.
        int base = static_cast<int>(vertices.size());
        vertices.insert(vertices.end(),
                        {RbVec(-half, -half, z), RbVec(half, -half, z), RbVec(half, half, z), RbVec(-half, half, z)});
        const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& c : corners) {
            RbTriangle t;
            for (int k = 0; k < 3; ++k) t.vertex[k] = base + c[k];
            t.material = material;
            t.testMode = mode;
            t.boxMaterial = boxMaterial;
            triangles.push_back(t);
            candidates.push_back(static_cast<int>(triangles.size()) - 1);
        }
    }
};
// Bridges the plain function AnswerTerrain to the current fixture's terrain; null outside a test.
TerrainAnswer* g_terrain = nullptr;

// Logs the query box and body, then hands out pointers into the vectors, so the answer must not
// grow between a query and the simulator reading it. In the nullArrays case it returns after
// setting only the candidate count.
void AnswerTerrain(const RbVector* boxMin, const RbVector* boxMax, const int** candidates, const RbTriangle** triangles,
                   const RbVector** vertices, int* candidateCount, int* triangleCount, RbRigidBody* body) {
    TerrainAnswer& t = *g_terrain;
    ++t.calls;
    t.lastMin = *boxMin;
    t.lastMax = *boxMax;
    t.lastBody = body;
    if (t.nullArrays) {
        *candidateCount = 5;
        return;
    }
    *candidates = t.candidates.data();
    *triangles = t.triangles.data();
    *vertices = t.vertices.data();
    *candidateCount = static_cast<int>(t.candidates.size());
    *triangleCount = static_cast<int>(t.triangles.size());
}

// Each test gets a fresh simulator with the contact recorder installed. MakeSimulator is passed
// 0.0f here, and the empty-terrain test relies on a body's velocity staying at -80 across 30
// steps.
class ContactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        g_terrain = &terrain;
        sim = MakeSimulator(RbSimulatorSizes{}, 0.0f);
        sim->SetCollisionCallback(RecordContact);
    }
    // Clears the bridge so it never points at a terrain member whose fixture is gone.
    void TearDown() override { g_terrain = nullptr; }

    TerrainAnswer terrain;
    RbSimulatorPtr sim;
};

// Two unit boxes 0.9 apart overlap by 0.1 along x, and only A moves, at 1 along y. The checks hold
// for either order of sides: the record's bodies, geometries, materials and relative velocity must
// all agree with whichever box was placed on side A.
TEST_F(ContactsTest, PairContactReachesTheCallbackWithItsRecord) {
    // Bit 2 of a response value asks for a report; value 2 alone reports without moving the
    // bodies.
    sim->GetResponseTable()->Set(0, 0, 2); // report only
    RbRigidBody* a = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0));
    RbRigidBody* b = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0.9f, 0, 0));
    a->GetFirstGeometry()->SetMaterial(7);
    b->GetFirstGeometry()->SetMaterial(8);
    a->SetVelocity(RbVec(0, 1, 0));
    sim->Advance(kStep, 1, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    const RbCollisionInfo& info = g_reports[0].info;
    RbBody* first = info.bodyA;
    RbBody* second = static_cast<RbBody*>(info.bodyB);
    ASSERT_TRUE((first == a && second == b) || (first == b && second == a));
    EXPECT_EQ(info.typeA, 1);
    EXPECT_EQ(info.typeB, 1);
    EXPECT_EQ(info.geometryA, first->GetFirstGeometry());
    EXPECT_EQ(info.geometryB, second->GetFirstGeometry());
    EXPECT_EQ(info.materialA, first == a ? 7 : 8);
    EXPECT_EQ(info.materialB, first == a ? 8 : 7);
    // Normal from B toward A, unit length; the points lie on the two boxes.
    RbVector fromBToA =
        static_cast<RbRigidBody*>(first)->GetPosition() - static_cast<RbRigidBody*>(second)->GetPosition();
    EXPECT_GT(RbDot(info.normal, fromBToA), 0.0f);
    EXPECT_NEAR(RbLength(info.normal), 1.0f, 1e-6f);
    // The two contact points lie on opposite box faces, separated by the 0.1 overlap.
    EXPECT_NEAR(std::fabs(info.pointAWorld.x - info.pointBWorld.x), 0.1f, 1e-5f);
    // Relative velocity is A's minus B's: (0,1,0) when the moving box is A, and (0,-1,0) when it
    // is B.
    RbVector expectedRelative = first == a ? RbVec(0, 1, 0) : RbVec(0, -1, 0);
    EXPECT_VEC_NEAR(info.relativeVelocity, expectedRelative.x, expectedRelative.y, expectedRelative.z, 1e-6f);
    // The local points are the world points relative to each body, in its axes.
    RbVector localA = RbInverseTransformPoint(first->transform, info.pointAWorld);
    EXPECT_VEC_NEAR(info.pointALocal, localA.x, localA.y, localA.z, 1e-5f);
    // Reported only: nothing pushes the boxes apart.
    EXPECT_NEAR(b->GetPosition().x, 0.9f, 1e-6f);
}

// The boxes sit in groups 0 and 1, and the (0, 1) entry of the table is tried with each value 0 to
// 3.
TEST_F(ContactsTest, ResponseBitsDecideWhetherTheCallbackRuns) {
    RbRigidBody* a = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0));
    RbRigidBody* b = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0.9f, 0, 0));
    b->SetCollisionGroup(1);
    for (int response : {0, 1, 2, 3}) {
        g_reports.clear();
        sim->GetResponseTable()->Set(0, 1, response);
        // Moving the body out of group 1 and back comes after every change to the table entry,
        // before the step.
        b->SetCollisionGroup(0);
        b->SetCollisionGroup(1);
        sim->Advance(kStep, 1, nullptr);
        // Only values with bit 2 set report: 0 and 1 give no record, 2 and 3 give one.
        EXPECT_EQ(g_reports.size(), (response & 2) ? 1u : 0u) << response;
        // Positions and velocities are restored so that a value that also pushes leaves the next
        // case starting from the same 0.1 overlap.
        a->SetPosition(RbVec(0, 0, 0));
        b->SetPosition(RbVec(0.9f, 0, 0));
        a->SetVelocity(RbVec(0, 0, 0));
        b->SetVelocity(RbVec(0, 0, 0));
    }
}

// A 1 by 4 by 4 animated wall at x = 0.9 overlaps the unit box by 0.1; type 1 marks the rigid body
// and type 2 the animated one.
TEST_F(ContactsTest, AnimatedPartnerAndRestingBodies) {
    sim->GetResponseTable()->Set(0, 0, 2);
    RbRigidBody* box = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0));
    RbAnimatedBody* wall = sim->NewAnimatedBody();
    wall->AttachGeometry()->SetBoxDimensions(1, 4, 4);
    wall->UpdateBounds();
    wall->SetPosition(RbVec(0.9f, 0, 0));
    sim->Advance(kStep, 1, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    const RbCollisionInfo& info = g_reports[0].info;
    EXPECT_EQ(info.bodyA, box); // the rigid body takes side A of a pair it enters beside an animated one
    EXPECT_EQ(info.typeA, 1);
    EXPECT_EQ(info.typeB, 2);
    // A resting box beside a still animated body is not tested at all.
    g_reports.clear();
    box->SetResting();
    sim->Advance(kStep, 1, nullptr);
    EXPECT_TRUE(g_reports.empty());
    // Moving the animated body tests the pair again.
    wall->SetPosition(RbVec(0.85f, 0, 0));
    sim->Advance(kStep, 1, nullptr);
    EXPECT_EQ(g_reports.size(), 1u);
}

// Body a holds three unit boxes: near at the origin, far at x = 5, deep at y = 2. Body b holds b1
// at x = 0.9, overlapping near by 0.1, and b2 at (0.7, 2), overlapping deep by 0.3. The pair gives
// one record, and it names the deeper shape pair: deep with b2.
TEST_F(ContactsTest, MultiShapeBodiesReportTheDeepestShapePair) {
    sim->GetResponseTable()->Set(0, 0, 2);
    RbRigidBody* a = sim->NewRigidBody();
    RbGeometry* near = a->AttachGeometry();
    near->SetBoxDimensions(1, 1, 1);
    RbGeometry* far = a->AttachGeometry();
    far->SetBoxDimensions(1, 1, 1);
    far->SetTransform(Translation(5, 0, 0));
    RbGeometry* deep = a->AttachGeometry();
    deep->SetBoxDimensions(1, 1, 1);
    deep->SetTransform(Translation(0, 2, 0));
    a->UpdateBounds();
    RbRigidBody* b = sim->NewRigidBody();
    RbGeometry* b1 = b->AttachGeometry();
    b1->SetBoxDimensions(1, 1, 1);
    b1->SetTransform(Translation(0.9f, 0, 0));
    RbGeometry* b2 = b->AttachGeometry();
    b2->SetBoxDimensions(1, 1, 1);
    b2->SetTransform(Translation(0.7f, 2, 0));
    b->UpdateBounds();
    sim->Advance(kStep, 1, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    const RbCollisionInfo& info = g_reports[0].info;
    RbGeometry* ga = info.bodyA == a ? info.geometryA : info.geometryB;
    RbGeometry* gb = info.bodyA == a ? info.geometryB : info.geometryA;
    EXPECT_EQ(ga, deep);
    EXPECT_EQ(gb, b2);
}

// One square at z = 0 with material 3 and box material 5. Two unit boxes at z = 0.45 each sink
// 0.05 into it and overlap each other by 0.1, and a cylinder body stands at (5, 5, 0.45). The
// three bodies give three queries and four records, with the box-box pair first.
TEST_F(ContactsTest, TerrainQuerySuppliesTrianglesAndContactsFollowPairContacts) {
    terrain.Square(0, 20, 3, 0, 5);
    sim->SetTerrainQuery(AnswerTerrain);
    // Group -1 is the terrain side in the response table, here set to report only.
    sim->GetResponseTable()->Set(0, -1, 2);
    sim->GetResponseTable()->Set(0, 0, 2);
    RbRigidBody* box = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0.45f));
    MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0.9f, 0, 0.45f));
    RbRigidBody* wheel = sim->NewRigidBody();
    RbGeometry* cyl = wheel->AttachGeometry();
    cyl->SetCylinderShape(1, 0.4f);
    wheel->UpdateBounds();
    wheel->SetPosition(RbVec(5, 5, 0.45f));
    wheel->UpdateBounds();
    sim->Advance(kStep, 1, nullptr);
    EXPECT_EQ(terrain.calls, 3);
    ASSERT_EQ(g_reports.size(), 4u);
    EXPECT_NE(g_reports[0].info.typeB, 0); // the pair first
    for (size_t i = 1; i < 4; ++i) {
        const RbCollisionInfo& info = g_reports[i].info;
        EXPECT_EQ(info.typeA, 1);
        EXPECT_EQ(info.typeB, 0);
        EXPECT_EQ(info.bodyB, sim->GetTerrainShape());
        EXPECT_EQ(info.geometryB, nullptr);
        EXPECT_VEC_NEAR(info.normal, 0, 0, 1, 1e-5f);
        // Box shapes report the triangle's box material (5), while the cylinder reports its plain
        // material (3).
        EXPECT_EQ(info.materialB, info.bodyA == wheel ? 3 : 5);
    }
    // The query received the last body's world box.
    EXPECT_EQ(terrain.lastBody, wheel);
    // The wheel's query box reaches 0.5 below its centre and 0.5 beyond it in x, giving a minimum
    // z of -0.05 and a maximum x of 5.5.
    EXPECT_NEAR(terrain.lastMin.z, 0.45f - 0.5f, 1e-5f);
    EXPECT_NEAR(terrain.lastMax.x, 5.0f + 0.5f, 1e-5f);
    (void)box;
}

// The terrain answer is empty, yet the query still runs once per step for 30 steps. The body keeps
// its velocity of -80 and ends exactly 80 * 30 * kStep lower, with the sensor never hit and no
// record made.
TEST_F(ContactsTest, AnEmptyTerrainAnswerEndsTheBodysTerrainTest) {
    // A fast body with sensors high above the ground: the caller answers nothing,
    // once a step, and the body meets nothing.
    sim->SetTerrainQuery(AnswerTerrain);
    sim->GetResponseTable()->Set(0, -1, 3);
    RbRigidBody* body = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 200));
    RbSensor* sensor = body->AttachSensor();
    sensor->SetSegment(RbVec(0, 0, 0), RbVec(0, 0, -2));
    body->SetVelocity(RbVec(0, 0, -80));
    for (int step = 1; step <= 30; ++step) {
        sim->Advance(kStep, 1, nullptr);
        EXPECT_EQ(terrain.calls, step);
        EXPECT_EQ(sensor->GetHitDepth(), 0.0f);
    }
    EXPECT_TRUE(g_reports.empty());
    EXPECT_NEAR(body->GetPosition().z, 200.0f - 80.0f * 30.0f * kStep, 1e-3f);
    EXPECT_VEC_NEAR(body->GetVelocity(), 0, 0, -80, 1e-4f);
}

// After the first step queries the box once, making it rest stops any further query.
TEST_F(ContactsTest, TerrainQueryIsSkippedForRestingBodies) {
    terrain.Square(0, 20, 0, 0, 0);
    sim->SetTerrainQuery(AnswerTerrain);
    RbRigidBody* box = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 3));
    sim->Advance(kStep, 1, nullptr);
    EXPECT_EQ(terrain.calls, 1);
    box->SetResting();
    sim->Advance(kStep, 1, nullptr);
    EXPECT_EQ(terrain.calls, 1);
}

TEST_F(ContactsTest, StackedSurfacesGiveTheContactOfTheSurfaceTouched) {
    terrain.Square(-1.0f, 20, 0, 0, 1);
    terrain.Square(0.0f, 20, 0, 0, 2);
    sim->SetTerrainQuery(AnswerTerrain);
    sim->GetResponseTable()->Set(0, -1, 2);
    MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0.45f));
    sim->Advance(kStep, 1, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].info.materialB, 2);
    EXPECT_NEAR(g_reports[0].info.pointBWorld.z, 0.0f, 1e-5f);
}

// Besides the square's two valid candidates, the answer lists 1000 and -1, both outside the
// two-triangle array.
TEST_F(ContactsTest, BadTerrainAnswersAreSurvived) {
    terrain.Square(0, 20, 0, 0, 0);
    terrain.candidates.push_back(1000);
    terrain.candidates.push_back(-1);
    sim->SetTerrainQuery(AnswerTerrain);
    sim->GetResponseTable()->Set(0, -1, 2);
    MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0.45f));
    sim->Advance(kStep, 1, nullptr);
    // One record per body against terrain, even with two valid triangles touched.
    EXPECT_EQ(g_reports.size(), 1u); // the valid triangles still count
    g_reports.clear();
    // The next answer claims five candidates with no arrays written; that step must finish with no
    // contact.
    terrain.nullArrays = true;
    sim->Advance(kStep, 1, nullptr);
    EXPECT_TRUE(g_reports.empty());
}

// With no query callback set, terrain comes from the simulator's own tree, which starts empty.
TEST_F(ContactsTest, OwnTreeAnswersWhenNoQueryIsSet) {
    sim->GetResponseTable()->Set(0, -1, 2);
    RbRigidBody* box = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0.45f));
    sim->Advance(kStep, 1, nullptr);
    EXPECT_TRUE(g_reports.empty()); // an empty tree finds nothing

    RbTerrainTree& tree = sim->GetTerrainTree();
    std::vector<RbVector> v = {RbVec(-5, -5, 0), RbVec(5, -5, 0), RbVec(0, 5, 0)};
    ASSERT_TRUE(tree.SetVertices(v.data(), 3));
    RbTriangle t;
    t.vertex[0] = 0;
    t.vertex[1] = 1;
    t.vertex[2] = 2;
    t.boxMaterial = 4;
    int index = tree.AddTriangle(t);
    ASSERT_EQ(index, 0);
    // Two identical leaves, each listing triangle 0, whose top face lies at z = 0.
    int leaf = tree.AddNode(RbVec(-5, -5, -1), RbVec(5, 5, 0), &index, 1);
    int duplicate = tree.AddNode(RbVec(-5, -5, -1), RbVec(5, 5, 0), &index, 1);
    tree.SetRootBox(RbVec(-100, -100, -100), RbVec(100, 100, 100));
    // Parent index -1 is passed to attach both leaves, as children 0 and 1.
    ASSERT_TRUE(tree.SetChild(-1, 0, leaf));
    ASSERT_TRUE(tree.SetChild(-1, 1, duplicate));
    // A query box touching the leaf at one face finds it.
    RbDefaultAllocator allocator;
    RbArray<const RbTerrainTreeNode*> found;
    found.Init(&allocator, 4, -1);
    // The query box's bottom face touches the leaves' top face at z = 0, and both duplicates are
    // returned rather than merged.
    tree.Query(found, RbVec(-1, -1, 0), RbVec(1, 1, 1));
    EXPECT_EQ(found.Size(), 2);
    // Although triangle 0 is reachable through two leaves, the box gets a single record, carrying
    // the triangle's box material 4.
    sim->Advance(kStep, 1, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].info.materialB, 4);
    // Freeing the tree puts it back to finding nothing.
    sim->FreeTerrainTree();
    g_reports.clear();
    sim->Advance(kStep, 1, nullptr);
    EXPECT_TRUE(g_reports.empty());
    (void)box;
}

// A default-shaped animated lid at z = 0.9 overlaps the unit box by 0.1 from above, so the box is
// pushed down, ending at -0.1 less the fall of the step.
TEST(ContactResponse, RigidBodyBelowAnAnimatedOneIsPushedOut) {
    RbSimulatorPtr sim = MakeSimulator();
    RbRigidBody* box = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0));
    RbAnimatedBody* lid = sim->NewAnimatedBody();
    lid->AttachGeometry();
    lid->UpdateBounds();
    lid->SetPosition(RbVec(0, 0, 0.9f));
    sim->Advance(kStep, 1, nullptr);
    // Pushed down by the depth before the step's integration added the fall.
    float fall = 9.8f * kStep * kStep * 1.5f;
    EXPECT_NEAR(box->GetPosition().z, -0.1f - fall, 1e-4f);
    EXPECT_EQ(box->pushedPrevious, 1);
}

// The contact is registered directly rather than found by a step: B sits at (1, 0, 0.9) and the
// normal points from B toward A.
TEST(ContactResponse, BodiesSideBySideAreMovedApartAcrossGravityOnly) {
    // A side contact whose normal leans 27 degrees downwards into A: A is moved
    // sideways, never into whatever holds it up.
    RbSimulatorPtr sim = MakeSimulator();
    RbRigidBody* a = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0.5f));
    RbRigidBody* b = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(1.0f, 0, 0.9f));
    RbContact contact;
    contact.collided = 1;
    contact.bodyA = a;
    contact.bodyB = b;
    // The normal's horizontal part is about 0.89 of its length, so 0.1 of depth projected across
    // gravity is about 0.089; each box must move over 0.04 in x while neither height changes.
    contact.normal = RbNormalize(RbVec(-0.89f, 0.0f, -0.45f));
    contact.depth = 0.1f;
    contact.pointA = contact.pointB = RbVec(0.5f, 0, 0.8f);
    // Offsets are the contact point relative to each body's position.
    contact.offsetA = contact.pointA - a->GetPosition();
    contact.offsetB = contact.pointB - b->GetPosition();
    sim->RegisterContact(a, b, contact);
    EXPECT_FLOAT_EQ(a->GetPosition().z, 0.5f);
    EXPECT_FLOAT_EQ(b->GetPosition().z, 0.9f);
    EXPECT_LT(a->GetPosition().x, -0.04f);
    EXPECT_GT(b->GetPosition().x, 1.04f);
}

// With the fixture's zero argument, a particle at x = 0.9 overlaps the unit box by 0.1 and is
// moved to x = 1.0; the box must not move at all, as the zero tolerance demands.
TEST(ContactResponse, ParticleIsMovedOutOfARigidBody) {
    RbSimulatorPtr sim = MakeSimulator(RbSimulatorSizes{}, 0.0f);
    RbRigidBody* box = MakeBoxBody(sim.get(), 1, 1, 1, RbVec(0, 0, 0));
    RbRigidBody* particle = sim->NewRigidParticle();
    particle->AttachGeometry();
    particle->UpdateBounds();
    particle->SetPosition(RbVec(0.9f, 0, 0));
    sim->Advance(kStep, 1, nullptr);
    // The particle is side B of the pair (a rigid body takes side A) and leaves by the depth.
    EXPECT_NEAR(particle->GetPosition().x, 1.0f, 1e-5f);
    EXPECT_VEC_NEAR(box->GetPosition(), 0, 0, 0, 0);
}

// ---------------------------------------------------------------- sensors

class SensorReader : public RbControllerCallback {
public:
    // Reads the hit during the controller step, since after the step the sensor's hit is cleared.
    void OnControllerStep(RbController*, float) override {
        depth = sensor->GetHitDepth();
        normal = sensor->GetHitNormal();
        point = sensor->GetHitPoint();
    }
    RbSensor* sensor = nullptr;
    // Starts at -1 so a reading never taken stands apart from a reported 0.
    float depth = -1.0f;
    RbVector normal, point;
};

// A rigid body with one small box and a downward sensor from (0, 0, 1) of length `length`.
RbRigidBody* MakeProbe(RbSimulator* sim, const RbVector& position, float length, SensorReader& reader) {
    // The sensor segment starts 1 above the body and runs length downwards, so with length 1 at
    // height 0 it covers z = 1 to z = 0.
    RbRigidBody* probe = sim->NewRigidBody();
    probe->AttachGeometry()->SetBoxDimensions(0.1f, 0.1f, 0.1f);
    reader.sensor = probe->AttachSensor();
    reader.sensor->SetSegment(RbVec(0, 0, 1), RbVec(0, 0, -length));
    probe->UpdateBounds();
    probe->SetPosition(position);
    probe->UpdateBounds();
    // The controller is what lets the reader sample the sensor inside each step.
    probe->AttachController(&reader, 0);
    return probe;
}

// A 4 by 4 by 1 animated box at the origin has its top at z = 0.5. The probe's segment from z = 1
// to z = 0 hits it at 0.5, and the reported depth is the 0.5 of segment beyond the hit.
TEST_F(ContactsTest, SensorHitsABoxTopAndIsClearedAfterTheStep) {
    // Group 0 with group 0 and group 0 with group 1 are set to no response and report-only, so the
    // probe's own box overlapping the ground is not pushed.
    sim->GetResponseTable()->Set(0, 0, 0);
    RbAnimatedBody* ground = sim->NewAnimatedBody();
    ground->AttachGeometry()->SetBoxDimensions(4, 4, 1);
    ground->UpdateBounds();
    ground->SetPosition(RbVec(0, 0, 0));
    sim->GetResponseTable()->Set(0, 1, 2);
    ground->SetCollisionGroup(1);
    SensorReader reader;
    MakeProbe(sim.get(), RbVec(0.5f, 0, 0), 1.0f, reader);
    sim->Advance(kStep, 1, nullptr);
    EXPECT_NEAR(reader.depth, 0.5f, 1e-5f);
    EXPECT_VEC_NEAR(reader.normal, 0, 0, 1, 1e-6f);
    EXPECT_VEC_NEAR(reader.point, 0.5f, 0, 0.5f, 1e-5f);
    EXPECT_EQ(reader.sensor->GetHitDepth(), 0.0f);
}

// A 2 by 2 by 2 box spans z = -1 to 1. The segment starts inside at z = 0.5 and ends at -0.5, yet
// the depth is measured from the face behind the start: 1 - (-0.5) = 1.5, more than the segment's
// length of 1.
TEST_F(ContactsTest, SensorStartingInsideABoxReportsTheEntryBehindIt) {
    RbGeometry box;
    box.SetDefaults();
    box.SetBoxDimensions(2, 2, 2);
    RbSensorHit hit = RbSensorTestGeometry(RbVec(0, 0, 0.5f), RbVec(0, 0, -1), 1.0f, box);
    EXPECT_NEAR(hit.depth, 1.5f, 1e-5f); // from the entry at z = 1 to the end at z = -0.5
    EXPECT_GT(hit.depth, 1.0f);
    EXPECT_VEC_NEAR(hit.normal, 0, 0, 1, 0);
    // Degenerate segments and cylinders never hit.
    EXPECT_EQ(RbSensorTestGeometry(RbVec(0, 0, 0.5f), RbVec(0, 0, 0), 0.0f, box).depth, 0.0f);
    RbGeometry cyl;
    cyl.SetDefaults();
    cyl.SetCylinderShape(2, 2);
    EXPECT_EQ(RbSensorTestGeometry(RbVec(0, 0, 3), RbVec(0, 0, -6), 6.0f, cyl).depth, 0.0f);
}

// Three squares at z = 0.3, 0 and 0.6, not listed in height order, and the terrain set to no
// response so only the sensor sees them.
TEST_F(ContactsTest, SensorKeepsTheDeepestTerrainHit) {
    terrain.Square(0.3f, 20, 0, 0, 0); // upper surface first
    terrain.Square(0.0f, 20, 0, 0, 0);
    terrain.Square(0.6f, 20, 0, 0, 0);
    sim->SetTerrainQuery(AnswerTerrain);
    sim->GetResponseTable()->Set(0, -1, 0);
    SensorReader reader;
    MakeProbe(sim.get(), RbVec(0, 0, 0), 2.0f, reader);
    sim->Advance(kStep, 1, nullptr);
    // The segment runs from z = 1 to z = -1: the first surface along it (z = 0.6)
    // leaves the most of the segment beyond the hit.
    EXPECT_NEAR(reader.depth, 1.6f, 1e-5f);
    EXPECT_NEAR(reader.point.z, 0.6f, 1e-5f);
    EXPECT_VEC_NEAR(reader.normal, 0, 0, 1, 1e-6f);
}

// Segments meeting the mesh exactly on its shared vertices and edges, its border, or
// slanting across several triangles, still find their hit.
TEST(SensorMesh, HitsOnVerticesEdgesAndBordersAreFound) {
    // A 3 by 3 vertex grid at z = 0.25, vertex (i, j) at index j * 3 + i, gives four unit cells.
    std::vector<RbVector> vertices;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) vertices.push_back(RbVec(float(i), float(j), 0.25f));
    std::vector<RbTriangle> triangles;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // Each cell splits along its diagonal: for cell (0, 0), a = 0, b = 1, c = 4, d = 3,
            // giving triangles {0,1,4} and {0,4,3}.
            int a = j * 3 + i, b = a + 1, c = a + 4, d = a + 3;
            for (auto [x, y, z] : {std::tuple{a, b, c}, std::tuple{a, c, d}}) {
                RbTriangle t;
                t.vertex[0] = x;
                t.vertex[1] = y;
                t.vertex[2] = z;
                triangles.push_back(t);
            }
        }
    std::vector<int> candidates;
    for (size_t i = 0; i < triangles.size(); ++i) candidates.push_back(int(i));
    RbGeometry mesh;
    mesh.SetDefaults();
    mesh.SetTriangleMesh(candidates.data(), int(candidates.size()), triangles.data(), int(triangles.size()),
                         vertices.data());
    struct Case {
        const char* name;
        RbVector from, segment;
        float depth;
    } cases[] = {
        {"shared vertex", RbVec(1, 1, 1), RbVec(0, 0, -1), 0.25f},
        {"shared edge", RbVec(0.5f, 1, 1), RbVec(0, 0, -2), 1.25f},
        {"diagonal", RbVec(0.5f, 0.5f, 1), RbVec(0, 0, -1), 0.25f},
        {"border corner", RbVec(0, 0, 1), RbVec(0, 0, -1), 0.25f},
        {"far border", RbVec(2, 1.5f, 0.5f), RbVec(0, 0, -0.5f), 0.25f},
        {"slanted", RbVec(-0.5f, -0.5f, 1.25f), RbVec(2, 2, -2), 1.0f * std::sqrt(12.0f) * 0.5f},
        {"misses beside", RbVec(2.5f, 1, 1), RbVec(0, 0, -2), 0.0f},
    };
    // Each expected depth is the length from the surface at z = 0.25 to the segment end. For the
    // slanted case the segment runs from (-0.5, -0.5, 1.25) to (1.5, 1.5, -0.75) and crosses z =
    // 0.25 halfway, at (0.5, 0.5) on a diagonal, leaving half its length of sqrt(12).
    for (const Case& c : cases) {
        RbSensorHit hit = RbSensorTestGeometry(c.from, c.segment, RbLength(c.segment), mesh);
        EXPECT_NEAR(hit.depth, c.depth, 1e-5f) << c.name;
    }
}

// The segment from z = 1 to z = 0 ends exactly on the square at z = 0 and reports depth 0.
TEST_F(ContactsTest, SensorEndingExactlyOnATriangleDoesNotHit) {
    terrain.Square(0.0f, 20, 0, 0, 0);
    sim->SetTerrainQuery(AnswerTerrain);
    SensorReader reader;
    MakeProbe(sim.get(), RbVec(0, 0, 0), 1.0f, reader);
    sim->Advance(kStep, 1, nullptr);
    EXPECT_EQ(reader.depth, 0.0f);
}

TEST_F(ContactsTest, SensorAgainstShapesOfAnotherBody) {
    sim->GetResponseTable()->Set(0, 0, 0);
    sim->GetResponseTable()->Set(0, 1, 2);
    // Two shapes: a cylinder under the sensor never hits, a box does.
    RbAnimatedBody* target = sim->NewAnimatedBody();
    RbGeometry* cyl = target->AttachGeometry();
    cyl->SetCylinderShape(1, 1);
    cyl->SetTransform(Pose(AxisAngle(RbVec(1, 0, 0), kPiContacts / 2), 0, 0, 0));
    RbGeometry* box = target->AttachGeometry();
    box->SetBoxDimensions(1, 1, 1);
    box->SetTransform(Translation(3, 0, 0));
    target->UpdateBounds();
    target->SetCollisionGroup(1);
    target->SetPosition(RbVec(0, 0, 0));
    SensorReader overCylinder, overBox;
    MakeProbe(sim.get(), RbVec(0, 0, 0), 1.0f, overCylinder);
    MakeProbe(sim.get(), RbVec(3, 0, 0), 1.0f, overBox);
    sim->Advance(kStep, 1, nullptr);
    EXPECT_EQ(overCylinder.depth, 0.0f);
    EXPECT_NEAR(overBox.depth, 0.5f, 1e-5f);
}

} // namespace

// Two readings are compared over the same mesh: RbSensorTestGeometry reads every triangle afresh,
// while RbSensorTestTriangles reuses one RbSensorTriangles across all 400 segments. Depths are
// compared by their bytes with memcmp, and points and normals with zero tolerance.
TEST(SensorTriangles, SharedBoxesAndPlanesGiveTheSameHitsAsReadingEachTriangle) {
    // A bumpy grid of 200 candidates (more than the shared entries hold), one
    // triangle with a coordinate that is not a number, and candidates whose indices
    // are out of range: every segment gets the same hit, bit for bit, whether the
    // triangles are read afresh or shared between the segments of one answer.
    std::vector<RbVector> vertices;
    std::vector<RbTriangle> triangles;
    const int cells = 10;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            vertices.push_back(RbVec(i * 1.0f, j * 1.0f, 0.3f * std::sin(1.7f * i) * std::cos(1.1f * j)));
    AppendGridTriangles(cells, cells, triangles);
    // Vertex 12 gets a not-a-number height, and candidates 7 and 150 are pushed out of range, so
    // both readings must skip the same bad data the same way.
    vertices[12].z = std::nanf("");
    std::vector<int> candidates;
    for (int i = 0; i < static_cast<int>(triangles.size()); ++i) candidates.push_back(i);
    candidates[7] = -3;
    candidates[150] = 100000;
    RbGeometry mesh;
    mesh.SetTriangleMesh(candidates.data(), static_cast<int>(candidates.size()), triangles.data(),
                         static_cast<int>(triangles.size()), vertices.data());
    RbSensorTriangles shared;
    // Reset once, then shared by every segment, so its contents carry over from one segment to the
    // next.
    shared.Reset();
    uint32_t seed = 7;
    // A linear congruential generator with a fixed seed, giving the same 400 segments every run;
    // each call yields 15 bits scaled into [0, 1].
    auto random = [&]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) & 0x7fff) / 32767.0f;
    };
    int hits = 0;
    for (int n = 0; n < 400; ++n) {
        // Origins lie over the grid at z 0.5 to 1.5, and each segment drops 1.5 with at most 0.2
        // of drift in x and y, so most segments cross the surface, whose height stays within 0.3
        // of zero.
        RbVector origin = RbVec(10.0f * random(), 10.0f * random(), 0.5f + random());
        RbVector segment = RbVec(0.4f * (random() - 0.5f), 0.4f * (random() - 0.5f), -1.5f);
        RbSensorHit fresh = RbSensorTestGeometry(origin, segment, 1.5f, mesh);
        RbSensorHit cached = RbSensorTestTriangles(origin, segment, 1.5f, mesh, shared);
        ASSERT_EQ(std::memcmp(&fresh.depth, &cached.depth, sizeof(float)), 0) << n;
        EXPECT_VEC_NEAR(cached.point, fresh.point.x, fresh.point.y, fresh.point.z, 0.0f);
        EXPECT_VEC_NEAR(cached.normal, fresh.normal.x, fresh.normal.y, fresh.normal.z, 0.0f);
        hits += fresh.depth > 0.0f ? 1 : 0;
    }
    // Requiring over 300 hits keeps the comparison from passing on segments that hit nothing.
    EXPECT_GT(hits, 300);
}
