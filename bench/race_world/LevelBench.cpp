// The level's load on a writer-made level of 2,000 placed objects beside a 20,000-triangle
// walled loop road: the whole load with its parts (file read, objects, splines, road grid,
// world, object tree) as counters, and the road grid beside the simulator's own terrain tree
// over the same triangles.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Framework/PFileReader.h"
#include "Framework/PLog.h"
#include "Physics/RbSimulator.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Level/PLevelFile.h"
#include "support/LevelFileWriter.h"
#include "support/RaceFixture.h"
#include "support/RoadMesh.h"

namespace {

// The same radius drives the ring splines and the walled loop road, so the placed objects sit on
// either side of the road.
constexpr float kRadius = 300.0f;
constexpr int kObjects = 2000;

// Builds the level file in memory: two 64-piece rings named "c_path" and "path" on the same
// circle, then the placed objects.
kxtest::LevelFileWriter BenchLevel() {
    kxtest::LevelFileWriter w;
    w.AddSpline(kxtest::RingSpline("c_path", 0.0f, 0.0f, kRadius, 64));
    w.AddSpline(kxtest::RingSpline("path", 0.0f, 0.0f, kRadius, 64));
    // Trees along both sides of the road, a post and a barrel every tenth place.
    for (int i = 0; i < kObjects; ++i) {
        // The objects are spread evenly over one full turn; for example, i = 500 gives a quarter
        // turn.
        const float a = 6.2831853f * static_cast<float>(i) / kObjects;
        // Odd indices go 25 units outside the road and even ones 25 inside, plus 0 to 6 more by i
        // % 7; for example, i = 3 lands at 300 + 25 + 3 = 328.
        const float r = kRadius + ((i % 2) ? 25.0f : -25.0f) + static_cast<float>(i % 7);
        // Of each ten indices, 3 is a post, 7 is a barrel and the other eight are trees; the index
        // is appended to the name, so every name differs (for example "post3").
        const char* name = (i % 10 == 3) ? "post" : ((i % 10 == 7) ? "barrel" : "tree");
        w.AddObject(name + std::to_string(i), r * std::cos(a), r * std::sin(a), 0.0f);
    }
    return w;
}

// Each benchmark builds its own fixture with the log sink cleared, the loop road and the written
// level file already in the store, so no state carries over between benchmarks.
struct BenchRace {
    BenchRace() {
        CPLog::Instance().SetSink(nullptr);
        race = std::make_unique<kxtest::RaceFixture>();
        race->road = kxtest::MakeWalledLoop(kRadius, 20.0f, 2.0f, 1000, 8);
        race->store.Write("Data/Levels/level4.lvl", BenchLevel().Bytes());
    }
    std::unique_ptr<kxtest::RaceFixture> race;
};

void BM_LevelLoad(benchmark::State& state) {
    BenchRace bench;
    SPLevelLoadTimes sum;
    int loads = 0;
    for (auto _ : state) {
        const bool loaded = bench.race->LoadWritten("level4");
        // Only LoadWritten is timed; pausing here keeps the error check and the summing out of the
        // measurement.
        state.PauseTiming();
        if (!loaded) {
            state.SkipWithError(bench.race->level->GetLoadError().c_str());
            // After a failure, loads stays 0, and the early return below skips every counter
            // rather than dividing by zero.
            break;
        }
        const SPLevelLoadTimes& t = bench.race->level->GetLoadTimes();
        sum.fileRead += t.fileRead;
        sum.objects += t.objects;
        sum.splines += t.splines;
        sum.terrainGrid += t.terrainGrid;
        sum.world += t.world;
        sum.tree += t.tree;
        sum.total += t.total;
        ++loads;
        state.ResumeTiming();
    }
    if (loads == 0) return;
    const double n = loads;
    // The part times are in seconds and are averaged per load; for example, a fileRead sum of 0.05
    // over 5 loads reports 10 ms.
    state.counters["file_ms"] = 1000.0 * sum.fileRead / n;
    state.counters["objects_ms"] = 1000.0 * sum.objects / n;
    state.counters["splines_ms"] = 1000.0 * sum.splines / n;
    state.counters["grid_ms"] = 1000.0 * sum.terrainGrid / n;
    state.counters["world_ms"] = 1000.0 * sum.world / n;
    state.counters["tree_ms"] = 1000.0 * sum.tree / n;
    state.counters["total_ms"] = 1000.0 * sum.total / n;
    state.counters["triangles"] = bench.race->road.TriangleCount();
    // This counts the placed objects as left by the last successful load.
    state.counters["objects"] = static_cast<double>(CPLevelParts::Track(bench.race->level).placedObjects.size());
}
BENCHMARK(BM_LevelLoad)->Unit(benchmark::kMillisecond);

void BM_LevelFileRead(benchmark::State& state) {
    BenchRace bench;
    for (auto _ : state) {
        // This reads the same written file through its backslash path and parses it only, with no
        // objects, grid or world built.
        CPFileReader reader("Data\\Levels\\level4.lvl");
        reader.Load();
        SPLevelFile file;
        benchmark::DoNotOptimize(ReadLevelFile(reader, file));
    }
}
BENCHMARK(BM_LevelFileRead)->Unit(benchmark::kMillisecond);

// The road grid the level builds, and the simulator's terrain tree over the same triangles.
void BM_RoadGrid(benchmark::State& state) {
    BenchRace bench;
    CPSmartPtr<CPGameObject> road = kxtest::MakeMeshObject("road", bench.race->road);
    road->UpdateTransform();
    CPSmartPtr<CPRenderObject> mesh(road->GetRenderObject());
    for (auto _ : state) benchmark::DoNotOptimize(bench.race->physics->BuildTerrainGrid(mesh));
    state.counters["triangles"] = bench.race->physics->GetTerrainTriangleCount();
}
BENCHMARK(BM_RoadGrid)->Unit(benchmark::kMillisecond);

void BM_RoadTerrainTree(benchmark::State& state) {
    BenchRace bench;
    CPSmartPtr<CPGameObject> road = kxtest::MakeMeshObject("road", bench.race->road);
    road->UpdateTransform();
    CPPhysics& physics = *bench.race->physics;
    // The grid is built once so that the terrain vertex and triangle arrays exist before the world
    // and its simulator are created.
    physics.BuildTerrainGrid(CPSmartPtr<CPRenderObject>(road->GetRenderObject()));
    physics.CreateWorld();
    RbSimulator* simulator = physics.GetSimulator();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            simulator->BuildTerrainTree(physics.GetTerrainVertices(), physics.GetTerrainVertexCount(),
                                        physics.GetTerrainTriangles(), physics.GetTerrainTriangleCount()));
        // Freeing the tree with timing paused means each iteration builds a fresh tree and only
        // the build itself is timed.
        state.PauseTiming();
        simulator->FreeTerrainTree();
        state.ResumeTiming();
    }
    state.counters["triangles"] = physics.GetTerrainTriangleCount();
}
BENCHMARK(BM_RoadTerrainTree)->Unit(benchmark::kMillisecond);

} // namespace
