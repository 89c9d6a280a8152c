// A road mesh as the level hands it to the physics world, built into the road grid and asked
// for heights and a body's candidate triangles.
//
// Input: the owner's position (three floats), a vertex count (16 bits), that many positions
// (three floats each, as far as the input reaches), then 16-bit indices to the end.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Framework/PLog.h"
#include "Framework/PMMObject.h"
#include "Render/PRenderObject.h"
#include "Scene/PGameObject.h"
#include "World/Binding/PPhysicData.h"
#include "World/Binding/PPhysics.h"
#include "World/Binding/TerrainQuery.h"

namespace {

// Takes fixed-size values from the front of the input in order; a read that does not fit fails and
// leaves both the output and the position unchanged.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Float(float& out) { return Take(&out, sizeof out); }
    bool U16(std::uint16_t& out) { return Take(&out, sizeof out); }

private:
    bool Take(void* out, std::size_t n) {
        // m_at never passes m_size, so this subtraction cannot wrap, and it avoids the overflow
        // that m_at + n could have.
        if (m_size - m_at < n) return false;
        std::memcpy(out, m_data + m_at, n);
        m_at += n;
        return true;
    }
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

// One world and one body for the whole run: the grid is rebuilt for every input.
struct World {
    CPSmartPtr<CPPhysics> physics{new CPPhysics()};
    CPSmartPtr<CPGameObject> object{new CPGameObject("probe")};
    // Raw pointer kept from d before d leaves scope; it stays valid only while the object holds
    // the data it was given.
    CPPhysicData* data = nullptr;
    World() {
        CPSmartPtr<CPPhysicData> d(new CPPhysicData(object.Get()));
        d->SetShape(2, 4, 1.5f, 100);
        d->AddBoxShape(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 4, 2, 1.5f, 100);
        object->SetPhysicData(CPSmartPtr<IPPhysicData>(d));
        // The world is created before the body is added to it.
        physics->CreateWorld();
        d->AddToWorld(0);
        data = d.Get();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    CPLog::Instance().SetSink(nullptr);
    // Built once per process and shared by every input; each build replaces the previous grid.
    static World world;
    Reader reader(input, size);
    float px = 0, py = 0, pz = 0;
    // A read that fails leaves its zero default, so a short input puts the owner at the origin
    // with no vertices.
    reader.Float(px);
    reader.Float(py);
    reader.Float(pz);
    std::uint16_t declared = 0;
    reader.U16(declared);
    std::vector<SPVertex> vertices;
    // The declared count is only an upper bound; reading stops at the first incomplete vertex. For
    // example, 10 declared with 50 bytes left gives 4 vertices (48 bytes), and the 2 bytes that
    // remain become one index.
    for (int i = 0; i < declared; ++i) {
        SPVertex v{};
        if (!reader.Float(v.x) || !reader.Float(v.y) || !reader.Float(v.z)) break;
        vertices.push_back(v);
    }
    std::vector<std::uint16_t> indices;
    // Every remaining whole 16-bit value is an index, and an odd last byte is ignored; indices are
    // not checked against the vertex count here.
    for (std::uint16_t index = 0; reader.U16(index);) indices.push_back(index);

    CPSmartPtr<CPGameObject> owner(new CPGameObject("road"));
    owner->SetPosition(D3DXVECTOR3(px, py, pz));
    owner->UpdateTransform();
    CPSmartPtr<CPRenderObject> mesh(new CPRenderObject(owner.Get()));
    // Counted before the vector is moved into the mesh.
    const std::size_t vertexCount = vertices.size();
    mesh->SetMesh(std::move(vertices), indices);

    CPPhysics& physics = *world.physics;
    const bool built = physics.BuildTerrainGrid(mesh);
    // HasGrid must agree with what the build returned.
    Check(built == physics.HasGrid());
    if (built) {
        // A built grid has at least 10 cells on each axis and no more than kMaxCellsPerAxis.
        Check(physics.GetCellsX() >= 10 && physics.GetCellsX() <= CPPhysics::kMaxCellsPerAxis);
        Check(physics.GetCellsY() >= 10 && physics.GetCellsY() <= CPPhysics::kMaxCellsPerAxis);
        Check(static_cast<std::size_t>(physics.GetTerrainVertexCount()) == vertexCount);
        // The build may keep fewer triangles than the index list describes, never more.
        Check(static_cast<std::size_t>(physics.GetTerrainTriangleCount()) <= indices.size() / 3);
        for (int t = 0; t < physics.GetTerrainTriangleCount(); ++t)
            for (int k = 0; k < 3; ++k) {
                const int v = physics.GetTerrainTriangles()[t].vertex[k];
                // Every kept triangle must refer only to vertices that exist.
                Check(v >= 0 && v < physics.GetTerrainVertexCount());
            }
        for (int i = 0; i < physics.GetTerrainVertexCount(); ++i) {
            const RbVector& v = physics.GetTerrainVertices()[i];
            // The stored vertices must be finite, even though the input floats may be NaN or
            // infinite.
            Check(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
        // Probe a few points: their cells lie in the grid and list each triangle once at most.
        const float probes[][3] = {{0, 0, 0}, {px, py, pz}, {-1e30f, 1e30f, 0}, {NAN, 5, 5}, {INFINITY, -3, 1}};
        for (const auto& p : probes) {
            const D3DXVECTOR3 point(p[0], p[1], p[2]);
            // Any point, including huge, NaN or infinite ones, must map to a cell inside the grid.
            const D3DXVECTOR4 cell = physics.PointToCell(point);
            Check(cell.x >= 0 && cell.x < physics.GetCellsX() && cell.y >= 0 && cell.y < physics.GetCellsY());
            const SPTerrainCell* c = physics.GetCell(cell);
            Check(c && c->count == static_cast<int>(c->triangles.size()));
            for (std::size_t i = 0; i < c->triangles.size(); ++i) {
                Check(c->triangles[i] >= 0 && c->triangles[i] < physics.GetTerrainTriangleCount());
                // Strictly increasing, so a cell's list is sorted and holds no triangle twice.
                Check(i == 0 || c->triangles[i] > c->triangles[i - 1]);
            }
            // The height's value is not checked; the call runs only to catch crashes.
            physics.GetTerrainHeight(point);
        }
        // A body's query over the first vertex, as the engine asks it.
        if (world.data->GetRigidBody() && physics.GetTerrainVertexCount() > 0) {
            const RbVector v = physics.GetTerrainVertices()[0];
            // A 4 by 4 by 2 box centred on the first vertex.
            const RbVector low = RbVec(v.x - 2, v.y - 2, v.z - 1), high = RbVec(v.x + 2, v.y + 2, v.z + 1);
            const int* candidates = nullptr;
            const RbTriangle* triangles = nullptr;
            const RbVector* points = nullptr;
            // Both counts start at -1, so a query that never writes them fails the checks.
            int count = -1, triangleCount = -1;
            OnTerrainQuery(&low, &high, &candidates, &triangles, &points, &count, &triangleCount,
                           world.data->GetRigidBody());
            // The candidate count must stay strictly below kMaxCandidates.
            Check(count >= 0 && count < CPPhysicData::kMaxCandidates);
            for (int i = 0; i < count; ++i) Check(candidates[i] >= 0 && candidates[i] < triangleCount);
        }
    } else {
        // A failed build must leave no terrain data from an earlier input.
        Check(physics.GetTerrainTriangleCount() == 0 && physics.GetTerrainVertexCount() == 0);
    }
    // The mesh and its owner are released before collecting, so they are freed on this run.
    mesh = nullptr;
    owner = nullptr;
    for (int i = 0; i < 3; ++i) IPMMObject::CollectGarbage();
    return 0;
}
