// Render objects: filling, lazy world vertices, vertex-effect chains, dents, copies, and the
// ground decal the renderer projects into one.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Random.h"
#include "Render/Frame/FrameFixture.h"
#include "Render/PVertexEffect.h"
#include "Render/RenderStages.h"

using namespace frametest;

namespace {

// Adds a constant to x and counts its calls.
class ShiftEffect : public CPVertexEffect {
public:
    // m_applied is optional; with nullptr the effect only shifts, and with a pointer it counts the
    // calls into an int the caller owns.
    explicit ShiftEffect(float dx, int* applied = nullptr) : m_dx(dx), m_applied(applied) {}
    void Update(float) override {}
    void Apply(SPVertex* destination, const SPVertex* source, int count) override {
        // The counter goes up once per Apply call, not once per vertex, so it counts fills rather
        // than vertices.
        if (m_applied) ++*m_applied;
        for (int i = 0; i < count; ++i) {
            // Every vertex is copied whole before x is changed, so the effect works whether
            // destination is a separate buffer or the same array as source.
            destination[i] = source[i];
            destination[i].x += m_dx;
        }
    }
    // The clone shares the same counter pointer, so calls made on a copied effect are counted in
    // the same int.
    CPVertexEffect* Clone() const override { return new ShiftEffect(m_dx, m_applied); }

private:
    float m_dx;
    int* m_applied;
};

// Doubles x.
class ScaleEffect : public CPVertexEffect {
public:
    void Update(float) override {}
    void Apply(SPVertex* destination, const SPVertex* source, int count) override {
        for (int i = 0; i < count; ++i) {
            // Copying first makes doubling in place safe when destination and source are the same
            // array.
            destination[i] = source[i];
            destination[i].x *= 2.0f;
        }
    }
    CPVertexEffect* Clone() const override { return new ScaleEffect(); }
};

// Three corners on the unit axes with indices 0, 1, 2, optionally owned by a scene object whose
// world matrix the world vertices follow.
CPSmartPtr<CPRenderObject> Triangle(IPSceneObject* owner = nullptr) {
    CPSmartPtr<CPRenderObject> object(new CPRenderObject(owner));
    object->SetMesh({MakeVertex(1, 0, 0), MakeVertex(0, 1, 0), MakeVertex(0, 0, 1)}, {0, 1, 2});
    return object;
}

// The base index is added to every index and stored in 16 bits: 65000 + 600 = 65600 wraps to 65600
// - 65536 = 64, while 65000 + 5 = 65005 still fits.
TEST(RenderObject, BaseIndexWrapsAt16Bits) {
    CPSmartPtr<CPRenderObject> object(new CPRenderObject());
    std::vector<SPVertex> vertices(601, MakeVertex(0, 0, 0));
    object->SetMesh(vertices, {0, 600, 5});
    // The output holds all 601 vertices because the fill writes every model vertex, not only the
    // indexed ones.
    SPVertex out[601];
    std::uint16_t indices[3];
    object->FillVertices(out, indices, 65000, 0);
    EXPECT_EQ(indices[0], 65000);
    EXPECT_EQ(indices[1], 64);
    EXPECT_EQ(indices[2], 65005);
    int first = -1, last = -1;
    std::uint16_t raw[3];
    // FillIndices with base 0 keeps 600 unwrapped, and reports first 0 and last 5, the first and
    // last entries of {0, 600, 5}, not their minimum and maximum.
    object->FillIndices(raw, 0, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(raw[1], 600);
}

TEST(RenderObject, FillSkippedOrEmptyWritesNothing) {
    auto object = Triangle();
    // A skipped object leaves the caller's index buffer as it was, so the 7s survive the fill.
    object->SetFillSkipped(true);
    SPVertex out[3] = {};
    std::uint16_t indices[3] = {7, 7, 7};
    object->FillVertices(out, indices, 0, 0);
    EXPECT_EQ(indices[0], 7);
    // An object with no mesh counts no vertices and its fill must not touch the buffers.
    CPSmartPtr<CPRenderObject> empty(new CPRenderObject());
    empty->FillVertices(out, indices, 0, 0);
    EXPECT_EQ(empty->GetVertexCount(), 0);
}

// World vertices are rebuilt only when the owner reports transformChanged, and the fill clears
// that flag, so a matrix change without the flag leaves stale world vertices.
TEST(RenderObject, WorldVerticesFollowTheOwnerOnlyAfterItMoved) {
    CPSmartPtr<FakeSceneObject> owner(new FakeSceneObject());
    auto object = Triangle(owner.Get());
    D3DXMatrixTranslation(&owner->world, 10, 0, 0);
    SPVertex out[3];
    std::uint16_t indices[3];
    object->FillVertices(out, indices, 0, 0);
    EXPECT_FLOAT_EQ(out[0].x, 1.0f); // the owner did not report a move
    owner->transformChanged = true;
    object->FillVertices(out, indices, 0, 0);
    EXPECT_FLOAT_EQ(out[0].x, 11.0f);
    EXPECT_FALSE(owner->transformChanged);
    D3DXMATRIX turn;
    // A quarter turn about z replaces the translation, carrying model x = 1 to world y = 1, but
    // only on the fill after the flag is set again.
    D3DXMatrixRotationZ(&turn, static_cast<float>(M_PI / 2));
    owner->world = turn;
    object->FillVertices(out, indices, 0, 0);
    EXPECT_FLOAT_EQ(out[0].x, 11.0f); // not moved again: nothing recomputed
    owner->transformChanged = true;
    object->FillVertices(out, indices, 0, 0);
    EXPECT_NEAR(out[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(out[2].nz, 1.0f, 1e-6f);
    EXPECT_NEAR(out[0].nz, 1.0f, 1e-6f);
}

// The model and index list grow by one vertex without any call that rebuilds the world vertices;
// the fill must resize the world copy to four and write the new vertex.
TEST(RenderObject, WorldVerticesMatchTheModelWhenTheModelGrows) {
    auto object = Triangle();
    object->ModelVertices().push_back(MakeVertex(5, 5, 5));
    object->Indices().push_back(3);
    SPVertex out[4];
    std::uint16_t indices[4];
    object->FillVertices(out, indices, 0, 0);
    EXPECT_EQ(object->WorldVertices().size(), 4u);
    EXPECT_FLOAT_EQ(out[3].x, 5.0f);
}

// A loader that fills the model vertices directly leaves no world vertices yet; the fill
// must still write what the batch counted for it.
TEST(RenderObject, ModelFilledWithoutWorldVerticesIsStillWritten) {
    CPSmartPtr<CPRenderObject> object(new CPRenderObject());
    object->ModelVertices() = {MakeVertex(1, 2, 3), MakeVertex(4, 5, 6), MakeVertex(7, 8, 9)};
    object->Indices() = {0, 1, 2};
    ASSERT_TRUE(object->WorldVertices().empty());
    int first = -1, last = -1;
    std::uint16_t raw[3] = {};
    object->FillIndices(raw, 0, first, last);
    EXPECT_EQ(last, 2);
    // Clearing again makes the fill itself, not FillIndices, responsible for building the world
    // vertices from the model.
    object->WorldVertices().clear();
    SPVertex out[3] = {};
    std::uint16_t indices[3] = {7, 7, 7};
    // Base 10 shifts the indices 0, 1, 2 to 10, 11, 12, and the world vertices come out as the
    // model ones because there is no owner.
    object->FillVertices(out, indices, 10, 0);
    EXPECT_FLOAT_EQ(out[2].x, 7.0f);
    EXPECT_EQ(indices[0], 10);
    EXPECT_EQ(indices[2], 12);
    EXPECT_EQ(object->WorldVertices().size(), 3u);
}

// The first effect reads the world vertices and writes the output, and the next works on the
// output in place, so x becomes (1 + 1) * 2 while the world vertex keeps 1.
TEST(RenderObject, VertexEffectsRunInOrderFirstFromWorldThenInPlace) {
    auto object = Triangle();
    int applied = 0;
    object->AddVertexEffect(new ShiftEffect(1.0f, &applied));
    object->AddVertexEffect(new ScaleEffect());
    EXPECT_TRUE(object->HasVertexEffects());
    SPVertex out[3];
    std::uint16_t indices[3];
    object->FillVertices(out, indices, 0, 0);
    EXPECT_FLOAT_EQ(out[0].x, 4.0f); // (1 + 1) * 2
    EXPECT_FLOAT_EQ(object->WorldVertices()[0].x, 1.0f);
    // Effects run again on every fill and start from the unchanged world vertices, so the result
    // does not build up: still 4, with two calls counted.
    object->FillVertices(out, indices, 0, 0);
    EXPECT_FLOAT_EQ(out[0].x, 4.0f);
    EXPECT_EQ(applied, 2);
}

class Dents : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed seed makes the random turns of the normals repeat from run to run.
        Platform::EngineSeed(7);
        object = Triangle();
        object->SetDeformable(true);
        SPDamagePart part;
        // The box is centred on the origin with half extents 1, so it spans -1 to 1 on each axis
        // and holds all three corners.
        part.box = CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
        part.box.Update();
        object->DamageParts().push_back(part);
        auto& references = object->DamageParts()[0].references;
        references.resize(1);
        // The references point into the model vector, so they stay valid only while that vector is
        // not resized.
        for (SPVertex& v : object->ModelVertices()) references[0].push_back(SPVertexReference{&v});
        before = object->ModelVertices();
    }
    // The impact starts at x = -1.5 and travels along +x, entering the box at its x = -1 face.
    void Hit(float force) { object->ApplyImpactDeformation(D3DXVECTOR3(-1.5f, 0, 0), D3DXVECTOR3(1, 0, 0), force); }

    CPSmartPtr<CPRenderObject> object;
    std::vector<SPVertex> before;
};

TEST_F(Dents, SmallForceDoesNothing) {
    Hit(0.01f);
    EXPECT_EQ(object->DamageParts()[0].damage, 0.0f);
    EXPECT_EQ(object->ModelVertices()[0].diffuse, 0xFFFFFFFFu);
}

// A 0.5 hit adds 0.5 damage and changes only the top byte of the white diffuse; positions stay put
// and the normals are turned but kept at unit length.
TEST_F(Dents, TwoHalfHitsReachFullDamageAndTheThirdIsIgnored) {
    Hit(0.5f);
    EXPECT_FLOAT_EQ(object->DamageParts()[0].damage, 0.5f);
    for (std::size_t k = 0; k < before.size(); ++k) {
        const SPVertex& v = object->ModelVertices()[k];
        EXPECT_EQ(v.diffuse, 0x96FFFFFFu);
        EXPECT_EQ(v.x, before[k].x);
        EXPECT_EQ(v.y, before[k].y);
        EXPECT_EQ(v.z, before[k].z);
        const float length = std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
        EXPECT_NEAR(length, 1.0f, 1e-5f);
        // Each of yaw, pitch and roll is at most 0.05: the normal turns by little.
        const float cosine = v.nx * before[k].nx + v.ny * before[k].ny + v.nz * before[k].nz;
        // Three turns of at most 0.05 each move the normal by at most 0.15 radians, so its cosine
        // with the old normal stays above cos(0.15).
        EXPECT_GT(cosine, std::cos(0.05f * 3.0f));
    }
    // Damage stops at 1.0, and once full a further hit changes neither the damage nor the normals.
    Hit(0.5f);
    EXPECT_FLOAT_EQ(object->DamageParts()[0].damage, 1.0f);
    const std::vector<SPVertex> afterTwo = object->ModelVertices();
    Hit(0.5f);
    EXPECT_FLOAT_EQ(object->DamageParts()[0].damage, 1.0f);
    EXPECT_EQ(object->ModelVertices()[0].nx, afterTwo[0].nx);
}

TEST_F(Dents, NotDeformableOrMissedTakesNothing) {
    // The same impact raised to y = 5 passes above the box, whose y reaches only 1, so nothing is
    // taken.
    object->ApplyImpactDeformation(D3DXVECTOR3(-1.5f, 5, 0), D3DXVECTOR3(1, 0, 0), 0.5f);
    EXPECT_EQ(object->DamageParts()[0].damage, 0.0f);
    object->SetDeformable(false);
    Hit(0.5f);
    EXPECT_EQ(object->DamageParts()[0].damage, 0.0f);
}

TEST_F(Dents, PartBoxesFollowTheOwnerUntilTheirDamageIsFull) {
    CPSmartPtr<FakeSceneObject> owner(new FakeSceneObject());
    object->SetOwner(owner.Get());
    // The copy is made before part 0 gets its local matrix, so part 1 keeps the untranslated box
    // but is marked as fully damaged.
    SPDamagePart broken = object->DamageParts()[0];
    broken.damage = 1.0f;
    object->DamageParts().push_back(broken);
    D3DXMATRIX local;
    D3DXMatrixTranslation(&local, 0, 2, 0);
    object->DamageParts()[0].box.SetLocalMatrix(local);
    D3DXMatrixTranslation(&owner->world, 10, 0, 0);
    // UpdateWorldVertices is called directly, so it needs no transformChanged flag from the owner.
    object->UpdateWorldVertices();
    // local x owner: the box sits at (10, 2, 0).
    EXPECT_EQ(object->DamageParts()[0].box.GetWorldMin(), D3DXVECTOR3(9, 1, -1));
    // The fully damaged part is not moved and keeps its original box at the origin.
    EXPECT_EQ(object->DamageParts()[1].box.GetWorldMin(), D3DXVECTOR3(-1, -1, -1));
    // A rigid object moves no boxes.
    object->SetDeformable(false);
    D3DXMatrixTranslation(&owner->world, 20, 0, 0);
    object->UpdateWorldVertices();
    EXPECT_EQ(object->DamageParts()[0].box.GetWorldMin(), D3DXVECTOR3(9, 1, -1));
    // The world vertices still follow the owner, 1 + 20 = 21, though the boxes no longer do.
    EXPECT_FLOAT_EQ(object->WorldVertices()[0].x, 21.0f);
}

// The matrix scales by 2 and moves x by 1, so (1, 0, 0) becomes (3, 0, 0), while the normal is
// only scaled: its nz doubles to 2 and is not normalised back.
TEST(RenderObject, TransformVerticesMovesPositionsAndTurnsNormalsUnnormalised) {
    auto object = Triangle();
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 2, 2, 2);
    m._41 = 1;
    object->TransformVertices(m);
    EXPECT_FLOAT_EQ(object->ModelVertices()[0].x, 3.0f);
    EXPECT_FLOAT_EQ(object->ModelVertices()[0].nz, 2.0f);
}

using RenderObjectCopy = RenderFixture;

TEST_F(RenderObjectCopy, CopySharesStaticBuffersByNameAndClearsTheOwnersStaticFlag) {
    ASSERT_TRUE(StartRenderer());
    CPSmartPtr<CPMaterial> material = Material(30);
    auto source = Triangle();
    source->SetEffect(material);
    // Setting the effect also names the object after the material's class name.
    EXPECT_EQ(source->GetName(), material->GetClassName());
    source->SetFillSkipped(true);
    // The static buffer is registered with the renderer under "Shared"; the copy must reuse it
    // instead of making a second one.
    ASSERT_TRUE(source->SetStaticBuffer("Shared"));
    source->AddVertexEffect(new ScaleEffect());
    CPSmartPtr<FakeSceneObject> owner(new FakeSceneObject());
    owner->isStatic = true;
    CPSmartPtr<CPRenderObject> copy(new CPRenderObject(owner.Get()));
    // CopyFrom takes the mesh, material, fill-skip flag and static buffer, clones each vertex
    // effect and clears the owner's static flag, but keeps the copy's own owner and leaves its
    // name empty.
    copy->CopyFrom(*source);
    EXPECT_EQ(copy->GetStaticBuffer(), source->GetStaticBuffer());
    EXPECT_EQ(render->GetStaticBufferCount(), 1u);
    EXPECT_TRUE(copy->IsFillSkipped());
    EXPECT_EQ(copy->GetMaterial().Get(), material.Get());
    EXPECT_FALSE(owner->isStatic);
    ASSERT_EQ(copy->GetVertexEffects().size(), 1u);
    // The effect is cloned, not shared, so each object owns and deletes its own instance.
    EXPECT_NE(copy->GetVertexEffects()[0], source->GetVertexEffects()[0]);
    EXPECT_EQ(copy->ModelVertices().size(), 3u);
    EXPECT_EQ(copy->GetOwner(), owner.Get());
    EXPECT_TRUE(copy->GetName().empty());
}

TEST_F(RenderObjectCopy, CopyWithoutRendererIsNotFillSkipped) {
    ASSERT_TRUE(StartRenderer());
    auto source = Triangle();
    ASSERT_TRUE(source->SetStaticBuffer("Shared"));
    source->SetFillSkipped(true);
    // With the renderer stopped there is no registry for the named buffer, so the copy gets no
    // static buffer and, without one, is not fill-skipped.
    StopRenderer();
    ASSERT_EQ(GetRender(), nullptr);
    auto copy = Triangle();
    copy->CopyFrom(*source);
    EXPECT_FALSE(copy->IsFillSkipped());
    EXPECT_EQ(copy->GetStaticBuffer(), nullptr);
    EXPECT_EQ(copy->ModelVertices().size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// The decal

class Decal : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_TRUE(StartRenderer());
        // The triangle mesh serves as the decal renderable; ProjectDecal overwrites its vertices
        // and indices.
        decal = Triangle();
        object = MakeObject(CPSmartPtr<IPRenderable>(decal.Get()));
        // The half size sets the decal's footprint: 1 by 2 in x and y.
        object->halfSize = D3DXVECTOR3(1.0f, 2.0f, 0.5f);
        set = new SPTriangleSet();
        // A flat quad of two triangles, a steep one and a downward one.
        world.terrainVertices = {-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5, // steep
                                 0,   0,   1, 0,  1,   1, 1,  0,  1}; // facing down
        // Triangles 0 and 1 are the upward flat quad, 2 stands vertical in the xz plane, 3 winds
        // to a downward normal, and 4 repeats 0's corners in reverse order.
        world.terrainTriangles = {0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 1, 0};
    }
    // The set is refilled from scratch each time, so earlier projections leave no triangle ids
    // behind.
    void Project(std::initializer_list<int> triangles, const D3DXMATRIX& m) {
        set->count = 0;
        for (int t : triangles) set->triangles[set->count++] = t;
        render->ProjectDecal(object.Get(), m, set);
    }
    CPSmartPtr<CPRenderObject> decal;
    CPSmartPtr<FakeSceneObject> object;
    CPSmartPtr<SPTriangleSet> set;
};

// The whole ground triangle is kept here: the corner at x = -10 gets tu = (-10 + 0.1) / 2.2 =
// -4.5, well outside 0 to 1.
TEST_F(Decal, UprightObjectGetsItsFootprintGrownByATenth) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 1, 0);
    Project({0}, m);
    const auto& v = decal->ModelVertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(decal->Indices(), (std::vector<std::uint16_t>{0, 1, 2}));
    // Corner (-10, -10): frame origin (1 - 1.1, 1 - 2.1), edges 2.2 and 4.2.
    EXPECT_FLOAT_EQ(v[0].x, -10.0f);
    // Each decal vertex sits 0.03 above the flat ground at z = 0.
    EXPECT_FLOAT_EQ(v[0].z, 0.03f);
    EXPECT_NEAR(v[0].tu, (-10.0f - (1.0f - 1.1f)) / 2.2f, 1e-5f);
    EXPECT_NEAR(v[0].tv, (-10.0f - (1.0f - 2.1f)) / 4.2f, 1e-5f);
    EXPECT_NEAR(v[2].tu, (10.0f + 0.1f) / 2.2f, 1e-5f);
    EXPECT_EQ(v[1].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(v[1].nz, 1.0f);
    EXPECT_EQ(v[1].tu1, 0.0f);
    EXPECT_EQ(decal->WorldVertices().size(), 3u);
    // The world vertices are a copy of the decal's model vertices.
    EXPECT_EQ(decal->WorldVertices()[2].x, v[2].x);
}

TEST_F(Decal, TriangleNamedTwiceOrOverTheSameCornersIsUsedOnce) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    Project({0, 0, 4, 1}, m); // 4 has the corners of 0 in another order
    EXPECT_EQ(decal->ModelVertices().size(), 6u);
}

TEST_F(Decal, SteepDownwardAndOutOfRangeTrianglesAddNothing) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Triangle 2 is too steep, 3 faces down, and -1 and 99 are not in the list, so each one is
    // dropped.
    Project({2, 3, -1, 99}, m);
    EXPECT_TRUE(decal->ModelVertices().empty());
    world.terrainTriangles.push_back(0);
    world.terrainTriangles.push_back(1);
    // Triangle 5 names corner 500 while the ground has only ten corners, so it is dropped as well.
    world.terrainTriangles.push_back(500); // a corner outside the vertex array
    Project({5}, m);
    EXPECT_TRUE(decal->ModelVertices().empty());
}

TEST_F(Decal, ObjectOnItsSideKeepsThePreviousDecal) {
    D3DXMATRIX upright;
    D3DXMatrixIdentity(&upright);
    Project({0}, upright);
    ASSERT_EQ(decal->ModelVertices().size(), 3u);
    D3DXMATRIX side;
    // A quarter turn about x lays the object on its side; the projection then leaves the old decal
    // in place instead of clearing it.
    D3DXMatrixRotationX(&side, static_cast<float>(M_PI / 2));
    Project({1}, side);
    EXPECT_EQ(decal->ModelVertices().size(), 3u);
    EXPECT_FLOAT_EQ(decal->ModelVertices()[1].x, 10.0f); // still triangle 0's corners
}

// The car's shadow covers only its picture's square (2.2 x 4.2 around the car of half size 1 x 2,
// the picture's clear border included): the decal's area seen from above, whatever the ground
// under it, against the whole ground triangles the reference lays it on.
struct DecalPose {
    const char* name;
    std::vector<float> vertices;         // the ground, x, y, z per corner
    std::vector<std::int32_t> triangles; // three corners per triangle
    std::initializer_list<int> under;    // the ground triangles found under the car
    float x, y, turn;                    // the car's place and its turn about the vertical
    double area, referenceArea;          // seen from above
};

const std::vector<float> kFlat = {-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0};
// Rising 0.3 along x: 17 degrees, under the 30 the decal is laid on.
const std::vector<float> kSlope = {-10, -10, -3, 10, -10, 3, 10, 10, 3, -10, 10, -3};
// The ground ends at x = 0.
const std::vector<float> kHalf = {-10, -10, 0, 0, -10, 0, 0, 10, 0, -10, 10, 0};
// 2.2 x 4.2 = 9.24, the footprint area when it lies wholly on the ground.
constexpr double kSquare = 2.2 * 4.2;

const DecalPose kDecalPoses[] = {
    {"flat, inside one triangle", kFlat, {0, 1, 2, 0, 2, 3}, {0}, 5.0f, -5.0f, 0.0f, kSquare, 200.0},
    {"flat, across a triangle's edge", kFlat, {0, 1, 2, 0, 2, 3}, {0, 1}, 1.0f, 1.0f, 0.0f, kSquare, 400.0},
    {"on a slope", kSlope, {0, 1, 2, 0, 2, 3}, {0, 1}, 0.0f, 0.0f, 0.0f, kSquare, 400.0},
    {"turned a third of a right angle", kFlat, {0, 1, 2, 0, 2, 3}, {0, 1}, 0.0f, 0.0f, 0.5235988f, kSquare, 400.0},
    {"half off the ground", kHalf, {0, 1, 2, 0, 2, 3}, {0, 1}, 0.0f, 0.0f, 0.0f, kSquare / 2.0, 200.0},
    {"off the ground", kHalf, {0, 1, 2, 0, 2, 3}, {0, 1}, 5.0f, 0.0f, 0.0f, 0.0, 200.0},
};

// The shoelace area of each indexed triangle in x and y, ignoring z, with abs so winding does not
// matter; t + 2 < size ignores a trailing incomplete triangle.
double AreaFromAbove(const CPRenderObject& decal) {
    const auto& v = decal.ModelVertices();
    const auto& i = decal.Indices();
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < i.size(); t += 3) {
        const SPVertex &a = v[i[t]], &b = v[i[t + 1]], &c = v[i[t + 2]];
        area += std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) / 2.0;
    }
    return area;
}

TEST_F(Decal, CoversOnlyItsPicturesSquareInEveryPose) {
    for (const DecalPose& pose : kDecalPoses) {
        SCOPED_TRACE(pose.name);
        world.terrainVertices = pose.vertices;
        world.terrainTriangles = pose.triangles;
        D3DXMATRIX turn, place, m;
        D3DXMatrixRotationZ(&turn, pose.turn);
        D3DXMatrixTranslation(&place, pose.x, pose.y, 0.0f);
        // The turn is applied first, then the placing, so the car turns about its own centre
        // before it is moved.
        D3DXMatrixMultiply(&m, &turn, &place);

        // The reference mode lays whole ground triangles, while the other mode cuts them to the
        // picture's square.
        SetReferenceRender(true);
        Project(pose.under, m);
        EXPECT_NEAR(AreaFromAbove(*decal), pose.referenceArea, 1e-3);

        SetReferenceRender(false);
        Project(pose.under, m);
        EXPECT_NEAR(AreaFromAbove(*decal), pose.area, 1e-3);
        const auto& v = decal->ModelVertices();
        // The clipped decal is an unindexed triangle list: one index per vertex, a multiple of
        // three in all.
        EXPECT_EQ(decal->Indices().size(), v.size());
        EXPECT_EQ(v.size() % 3, 0u);
        EXPECT_EQ(decal->WorldVertices().size(), v.size());
        for (const SPVertex& q : v) {
            // Inside the picture, and on the ground just above it.
            EXPECT_GE(q.tu, -1e-5f);
            EXPECT_LE(q.tu, 1.0f + 1e-5f);
            EXPECT_GE(q.tv, -1e-5f);
            EXPECT_LE(q.tv, 1.0f + 1e-5f);
            // On the slope the ground height is 0.3 x, so each vertex must sit 0.03 above it.
            const float ground = pose.vertices == kSlope ? 0.3f * q.x : 0.0f;
            EXPECT_NEAR(q.z, ground + 0.03f, 1e-4f);
            EXPECT_EQ(q.diffuse, 0xFFFFFFFFu);
            EXPECT_EQ(q.nz, 1.0f);
        }
    }
}

// Each point holds x, y and z, then picture u and v; ClipDecalToPicture cuts the polygon to 0 ≤ u,
// v ≤ 1.
TEST(DecalClip, PolygonsAreCutToThePicturesSquare) {
    struct Case {
        const char* name;
        SPDecalPolygon polygon;
        double area; // in the picture's coordinates
    };
    const Case cases[] = {
        {"inside", {{0, 0, 0, 0.2, 0.2}, {1, 0, 0, 0.8, 0.2}, {0, 1, 0, 0.2, 0.8}}, 0.18},
        {"over one side", {{0, 0, 0, -0.5, 0.5}, {1, 0, 0, 0.5, 0.5}, {0, 1, 0, 0.5, 0.9}}, 0.15},
        {"over the whole square", {{0, 0, 0, -5, -5}, {1, 0, 0, 5, -5}, {1, 1, 0, 5, 5}, {0, 1, 0, -5, 5}}, 1.0},
        {"outside", {{0, 0, 0, 1.5, 1.5}, {1, 0, 0, 2.5, 1.5}, {0, 1, 0, 1.5, 2.5}}, 0.0},
        {"touching a corner", {{0, 0, 0, 1.0, 1.0}, {1, 0, 0, 2.0, 1.0}, {0, 1, 0, 1.0, 2.0}}, 0.0},
        {"not finite", {{0, 0, 0, NAN, 0.5}, {1, 0, 0, 0.5, 0.5}, {0, 1, 0, 0.5, 0.9}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SPDecalPolygon p = c.polygon;
        ClipDecalToPicture(p);
        double area = 0.0;
        // The shoelace sum runs over the polygon's corners in order, wrapping from the last back
        // to the first; an empty result gives area 0.
        for (std::size_t k = 0; k < p.size(); ++k) {
            const SPDecalPoint &a = p[k], &b = p[(k + 1) % p.size()];
            EXPECT_TRUE(a.u >= 0.0 && a.u <= 1.0 && a.v >= 0.0 && a.v <= 1.0) << a.u << ", " << a.v;
            area += a.u * b.v - b.u * a.v;
        }
        EXPECT_NEAR(std::abs(area) / 2.0, c.area, 1e-12);
        // Every corner keeps the place its picture coordinates stand for: u = x + y - 0.5, v = 0.5 + 0.4 y.
        if (std::string(c.name) == "over one side") {
            for (const SPDecalPoint& q : p) {
                EXPECT_NEAR(q.y, (q.v - 0.5) / 0.4, 1e-9);
                EXPECT_NEAR(q.x, q.u + 0.5 - q.y, 1e-9);
            }
        }
    }
}

} // namespace
