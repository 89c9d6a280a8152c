// One route spline record as the level file holds it (name, closed flag, segment count, then
// four points per segment), read through the file layer and cut into its ring of pieces, then
// asked every query.
//
// Input: the record's bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "Framework/PFileReader.h"
#include "Framework/PLog.h"
#include "Framework/PMMObject.h"
#include "FuzzSupport.h"
#include "Render/PRenderObject.h"
#include "World/Route/PSpline.h"

namespace {

// Aborts on a false condition, so the fuzzer records the input as a crash; unlike assert, it stays
// active in every build.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Headings must lie in [0, 2π], with 1e-4 of slack at either end for float rounding.
constexpr float kTwoPi = 6.2831853f;

// The ring: every piece once along the next links, each linked back, indices in cutting order.
void CheckRing(const CPSpline& spline) {
    const int n = spline.GetLineCount();
    // An empty spline has nothing else to check, but it must also report empty and hold no current
    // line.
    if (n == 0) {
        Check(spline.IsEmpty() && !spline.GetCurrentLine());
        return;
    }
    Check(spline.GetFirstLine() == spline.GetLine(0));
    std::unordered_set<const CPLine*> seen;
    const CPLine* piece = spline.GetFirstLine();
    for (int i = 0; i < n; ++i) {
        Check(piece && piece->index == i && spline.GetLine(i) == piece);
        Check(piece->next && piece->next->previous == piece);
        Check(seen.insert(piece).second);
        // No piece may have its start equal to its end in x and y, so the cutting must drop
        // zero-length pieces.
        Check(piece->start.x != piece->end.x || piece->start.y != piece->end.y);
        Check(piece->heading >= -1e-4f && piece->heading <= kTwoPi + 1e-4f);
        // The normal's length in the plane must be 1 to within 1e-3.
        const float length = std::sqrt(piece->normal.x * piece->normal.x + piece->normal.y * piece->normal.y);
        Check(std::fabs(length - 1.0f) < 1e-3f);
        piece = piece->next;
    }
    // After exactly n steps along next, the walk must be back at the first piece, which closes the
    // ring.
    Check(piece == spline.GetFirstLine());
    // The debug mesh holds one triangle (three vertices, three indices) per piece, up to the cap
    // that kMaxDebugVertices allows.
    const int drawn = std::min(n, CPSpline::kMaxDebugVertices / 3);
    Check(spline.GetDebugMesh()->GetVertexCount() == 3 * drawn);
    Check(spline.GetDebugMesh()->GetIndexCount() == 3 * drawn);
}

// Looks the line up by pointer among the indexed pieces; a pointer that is not among them gives
// false.
bool InRing(const CPSpline& spline, const CPLine* line) {
    for (int i = 0; i < spline.GetLineCount(); ++i)
        if (spline.GetLine(i) == line) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    CPLog::Instance().SetSink(nullptr);
    kxfuzz::GameRoot& root = kxfuzz::GameRoot::Get();
    // The root is emptied and the input written as the level file on each run, so no file from an
    // earlier input is left.
    root.Clear();
    root.Write("Data/Levels/route.bin", input, size);
    {
        // The file is written with forward slashes and read with backslashes, and the load must
        // still succeed, so the file layer must treat both as the same path.
        CPFileReader reader("Data\\Levels\\route.bin");
        Check(reader.Load() == S_OK);
        CPSmartPtr<CPSpline> spline(new CPSpline());
        const bool loaded = spline->Load(reader);
        // Whatever counts the record claims, the spline must never read past the input's end.
        Check(reader.GetReadPosition() <= static_cast<int>(size));
        // A failed load must leave no pieces behind.
        if (!loaded) Check(spline->IsEmpty() && spline->GetLineCount() == 0);
        Check(spline->GetTotalLength() >= 0.0f && spline->GetTotalLength() <= CPSpline::kMaxTotalLength);
        CheckRing(*spline);

        const float total = spline->GetTotalLength();
        // The probes are the origin, a point far outside any route, and one with a NaN coordinate.
        const D3DXVECTOR3 probes[] = {{0, 0, 0}, {1e30f, -1e30f, 0}, {NAN, 1, 2}};
        for (const D3DXVECTOR3& probe : probes) {
            D3DXVECTOR3 point(0, 0, 0), direction(0, 0, 0);
            // The distances are the start, the middle, past the end, negative, and beyond four
            // lengths; the returned segment may equal the segment count, so the upper bound is
            // inclusive.
            for (const float d : {0.0f, total * 0.5f, total + 5.0f, -5.0f, 4.0f * total + 1.0f}) {
                const int segment = spline->GetPointAtDistance(d, point, direction);
                Check(segment >= 0 && segment <= static_cast<int>(spline->GetSegments().size()));
            }
            CPLine* nearby = spline->FindNearbyLine(probe);
            Check(spline->IsEmpty() ? nearby == nullptr : InRing(*spline, nearby));
            // Each n from -1 to 2 must leave the hint on a ring piece, and that piece must become
            // the current line.
            for (int n = -1; n < 3; ++n) {
                CPLine* hint = spline->GetFirstLine();
                float radius = 20.0f;
                spline->FindClosestLine(probe, radius, n, hint);
                Check(spline->IsEmpty() ? hint == nullptr : InRing(*spline, hint));
                Check(spline->IsEmpty() || spline->GetCurrentLine() == hint);
            }
            // The distance search runs in proportion to the length times the segments; keep the
            // run fast on many segments.
            if (spline->GetSegments().size() <= 64) {
                // The distance starts at -1, so a call that never writes it fails the check below.
                float distance = -1.0f;
                // A non-empty spline is queried at its first piece's end, a point on the route.
                spline->GetDistanceAtPoint(spline->IsEmpty() ? probe : spline->GetLine(0)->end, distance, 10.0f);
                Check(distance >= 0.0f && (distance < total || distance == 0.0f));
            }
        }
        // Snapping runs only to catch crashes; nothing about it is checked.
        spline->SnapToTerrain();
    }
    // Runs after the scope has released the spline and the reader, so their objects are collected
    // before the next input.
    for (int i = 0; i < 3; ++i) IPMMObject::CollectGarbage();
    return 0;
}
