// The pair tests that decide separation and the deepest axis on unnormalised
// axes must give, bit for bit, what testing every axis normalised gives. The
// reference here normalises every axis before testing it; both are run over
// random poses, near-touching ones, near-parallel edges and poses far from the
// origin, where rounding is largest.

#include "Physics/RbCollide.h"
#include "PhysicsTestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

// ---------------------------------------------------------------- box against box

struct BoxBoxState {
    // Starts above any real depth so that the first overlapping face axis is always taken.
    float best = 100000.0f;
    // Set by a face that takes the lead, or at the end when an edge axis has won.
    int found = 0;
    // Set when an edge axis takes the smallest depth; the face points are then replaced only if
    // the edge closest points are valid.
    int edgeWon = 0;
    RbVector normal; // from B toward A
    RbVector pointA;
    RbVector pointB;
    RbVector edgeA1, edgeA2, edgeB1, edgeB2;
    RbVector edgeNormal; // from A toward B
};

// Face axis i of P against Q. pIsA tells which of the two boxes P is.
bool FaceTest(BoxBoxState& st, const RbBox& p, int i, const RbBox& q, bool pIsA) {
    RbVector n = p.u[i];
    // The flip leaves n pointing from P toward Q and s equal to minus the centre distance along n.
    float s = RbDot(q.c - p.c, n);
    if (s >= 0.0f)
        s = -s;
    else
        n = -n;
    // Worked case: P half size 1, Q projected radius 1 and centre distance 1.5 give depth 1 + 1 -
    // 1.5 = 0.5. A depth of zero or less marks n as a separating axis.
    float depth = s + p.h[i] + std::fabs(RbDot(q.a[0], n)) + std::fabs(RbDot(q.a[1], n)) + std::fabs(RbDot(q.a[2], n));
    if (depth <= 0.0f) return false;
    RbVector v = q.c;
    // v becomes the corner of Q farthest along -n, the corner reaching deepest into P.
    for (int k = 0; k < 3; ++k) v = RbDot(q.a[k], n) > 0.0f ? v - q.a[k] : v + q.a[k];
    bool replace;
    // A face replaces the current best only when it is shallower by more than 0.0001, or when it
    // lies within 1e-6 of it and v falls inside P's face. A face shallower by between 1e-6 and
    // 1e-4 is ignored.
    if (st.best <= depth + 0.0001f) {
        if (std::fabs(depth - st.best) >= 1e-6f) {
            replace = false;
        } else {
            static const int others[3][2] = {{1, 2}, {2, 0}, {0, 1}};
            RbVector rel = v - p.c;
            replace = true;
            for (int j : others[i])
                if (std::fabs(RbDot(rel, p.u[j])) > 1.001f * p.h[j]) replace = false;
        }
    } else {
        replace = true;
    }
    if (replace) {
        st.best = depth;
        st.found = 1;
        // Moving v by depth along n puts it on P's face plane: its offset from p.c along n goes
        // from distance - radiusQ to exactly h[i].
        RbVector onP = v + n * depth;
        // n runs from P toward Q. When P is A, the normal from B toward A is -n; when P is B, it
        // is n itself.
        if (pIsA) {
            st.normal = -n;
            st.pointA = onP;
            st.pointB = v;
        } else {
            st.normal = n;
            st.pointB = onP;
            st.pointA = v;
        }
    }
    // True means the boxes overlap on this axis, whether or not it took the lead.
    return true;
}

bool EdgeTest(BoxBoxState& st, const RbBox& A, int i, const RbBox& B, int j) {
    RbVector n = RbCross(A.u[i], B.u[j]);
    // A cross product this short means the two edges are almost parallel. The axis is skipped, and
    // returning true keeps it from being read as a gap.
    if (RbLength(n) < 1e-6f) return true;
    n = RbNormalize(n);
    float s = RbDot(B.c - A.c, n);
    if (s >= 0.0f)
        s = -s;
    else
        n = -n;
    // Because n is perpendicular to A's axis i and B's axis j, only the other two axes of each box
    // (p, q and r, t) add to the projected radius.
    int p = (i + 1) % 3, q = (i + 2) % 3, r = (j + 1) % 3, t = (j + 2) % 3;
    float sp = RbDot(A.a[p], n) > 0.0f ? 1.0f : -1.0f;
    float sq = RbDot(A.a[q], n) > 0.0f ? 1.0f : -1.0f;
    float sr = RbDot(B.a[r], n) > 0.0f ? 1.0f : -1.0f;
    float stt = RbDot(B.a[t], n) > 0.0f ? 1.0f : -1.0f;
    float depth = s + sp * RbDot(A.a[p], n) + sq * RbDot(A.a[q], n) + sr * RbDot(B.a[r], n) + stt * RbDot(B.a[t], n);
    if (depth <= 0.0f) return false;
    // Edges need to be strictly shallower, with no tie margin. Since they are tested after every
    // face, a face can never displace an edge that has won.
    if (depth < st.best) {
        st.best = depth;
        // eA is the edge of A along axis i lying farthest toward B along n. eB is B's edge along
        // axis j lying farthest back toward A, and each segment spans plus and minus its scaled
        // axis.
        RbVector eA = A.c + A.a[p] * sp + A.a[q] * sq;
        RbVector eB = B.c - B.a[r] * sr - B.a[t] * stt;
        st.edgeA1 = eA + A.a[i];
        st.edgeA2 = eA - A.a[i];
        st.edgeB1 = eB + B.a[j];
        st.edgeB2 = eB - B.a[j];
        st.edgeNormal = n;
        st.edgeWon = 1;
    }
    return true;
}

void ReferenceBoxBox(RbContact& out, const RbGeometry& ga, const RbMatrix& ta, const RbGeometry& gb,
                     const RbMatrix& tb) {
    RbBox A = RbMakeBox(ga, ta);
    RbBox B = RbMakeBox(gb, tb);
    BoxBoxState st;
    // Cleared first, so an early return on a separating axis reports no contact and leaves the
    // other fields untouched.
    out.collided = 0;
    // Tests 15 axes in order: A's faces, B's faces, then the 9 edge pairs. Any axis with a gap
    // ends the search.
    for (int i = 0; i < 3; ++i)
        if (!FaceTest(st, A, i, B, true)) return;
    for (int i = 0; i < 3; ++i)
        if (!FaceTest(st, B, i, A, false)) return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!EdgeTest(st, A, i, B, j)) return;
    if (st.edgeWon) {
        // The edge axis gives the depth and the normal; its closest points replace
        // the face points only when they lie on both edges.
        RbSegmentPoints cp = RbSegmentClosestPoints(st.edgeA1, st.edgeA2, st.edgeB1, st.edgeB2);
        if (cp.valid) {
            st.pointA = cp.point1;
            st.pointB = cp.point2;
        }
        // edgeNormal runs from A toward B, so it is negated to give the normal from B toward A.
        st.normal = -st.edgeNormal;
        st.found = 1;
    }
    out.collided = st.found;
    out.depth = st.best;
    out.normal = st.normal;
    out.offsetA = st.pointA;
    out.offsetB = st.pointB;
}

struct Slot {
    RbVector pointA;
    RbVector pointB;
    RbVector normal;
    float depth = 0.0f;
    int hit = 0;
};

void Record(Slot& s, float depth, const RbVector& a, const RbVector& b, const RbVector& n) {
    s.depth = depth;
    s.pointA = a;
    s.pointB = b;
    s.normal = n;
    s.hit = 1;
}

// Used to skip triangle edges of near-zero length and axes left near zero because the two
// directions are nearly parallel.
bool AllTiny(const RbVector& v) { return std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f; }

void ReferenceBoxTriangle(Slot& slot, const RbBox& box, const RbTriangleData& tri, bool oneSided) {
    // Resetting here lets the same Slot be reused between the two-sided and one-sided calls.
    slot.depth = 100000.0f;
    slot.hit = 0;
    // 1. The triangle's normal.
    float s = RbDot(tri.n, box.c) - tri.d;
    RbVector m = (s >= 0.0f || oneSided) ? tri.n : -tri.n;
    float extent = std::fabs(RbDot(box.a[0], m)) + std::fabs(RbDot(box.a[1], m)) + std::fabs(RbDot(box.a[2], m));
    if (oneSided && s <= -extent) return;
    // Worked case: extent 0.5 gives depth 0.3 at s = 0.2; one-sided, s = -0.2 gives 0.7, because a
    // centre behind the front plane counts as deeper.
    float depth = oneSided ? extent - s : extent - std::fabs(s);
    if (depth < 0.0f) return;
    RbVector v = box.c;
    // v is the box corner farthest along -m. v + m * depth lies on the triangle plane.
    for (int k = 0; k < 3; ++k) v = RbDot(box.a[k], m) > 0.0f ? v - box.a[k] : v + box.a[k];
    Record(slot, depth, v, v + m * depth, m);
    // 2. The box's axes.
    for (int i = 0; i < 3; ++i) {
        float proj[3];
        for (int k = 0; k < 3; ++k) proj[k] = RbDot(tri.v[k], box.u[i]);
        int minIndex = 0, maxIndex = 0;
        for (int k = 1; k < 3; ++k) {
            if (proj[k] < proj[minIndex]) minIndex = k;
            if (proj[k] > proj[maxIndex]) maxIndex = k;
        }
        float centre = RbDot(box.c, box.u[i]);
        float lo = centre - box.h[i], hi = centre + box.h[i];
        // If this box axis separates the shapes, hit is cleared even though step 1 recorded a
        // contact.
        if (proj[minIndex] >= hi || proj[maxIndex] <= lo) {
            slot.hit = 0;
            return;
        }
        // Worked case: box range [-1, 1] and triangle range [-0.5, 3] give oLo = 4 and oHi = 1.5,
        // so the contact takes normal -u and the minimum vertex.
        float oLo = proj[maxIndex] - lo, oHi = hi - proj[minIndex];
        if (oneSided) {
            // Only a direction out of the front may carry the contact.
            float facing = RbDot(box.u[i], tri.n);
            // The negated tests also drop both directions when facing is zero or NaN. The 100000
            // placeholder then never beats the depth from step 1.
            if (!(facing > 0.0f)) oLo = 100000.0f;
            if (!(facing < 0.0f)) oHi = 100000.0f;
        }
        float d;
        RbVector n, w;
        if (oLo <= oHi) {
            d = oLo;
            n = box.u[i];
            w = tri.v[maxIndex];
        } else {
            d = oHi;
            n = -box.u[i];
            w = tri.v[minIndex];
        }
        // Only a strictly shallower axis replaces the recorded contact.
        if (d < slot.depth) Record(slot, d, w, w + n * d, n);
    }
    // 3. Box axis against triangle edge.
    float edgeDepth = slot.depth;
    bool edgeFound = false;
    RbVector edgeNormal, boxEdge1, boxEdge2, triEdge1, triEdge2;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (AllTiny(tri.e[k])) continue;
            RbVector e = RbNormalize(tri.e[k]);
            // Nearly parallel edges give no axis: the normalised cross product is
            // zero there, and a zero axis reads as a gap, so the box was taken for
            // apart from a triangle it had sunk into.
            RbVector axis = RbNormalize(RbCross(box.u[i], e));
            if (AllTiny(axis)) continue;
            int p = (i + 1) % 3, q = (i + 2) % 3;
            float dp = RbDot(box.a[p], axis), dq = RbDot(box.a[q], axis);
            float sp = dp >= 0.0f ? 1.0f : -1.0f, sq = dq >= 0.0f ? 1.0f : -1.0f;
            float pc = RbDot(box.c, axis);
            float extent = std::fabs(dp) + std::fabs(dq);
            float lo = pc - extent, hi = pc + extent;
            // The triangle's range along this axis is taken from vertex k and vertex (k + 2) % 3.
            // The triangle edge stored for the contact runs from vertex k to vertex (k + 1) % 3.
            float t1 = RbDot(tri.v[k], axis);
            float t2 = RbDot(tri.v[(k + 2) % 3], axis);
            float mn = t1 < t2 ? t1 : t2, mx = t1 < t2 ? t2 : t1;
            if (mn >= hi || mx <= lo) {
                slot.hit = 0;
                return;
            }
            float d;
            RbVector n, b;
            // When t1 <= t2, the box is pushed along -axis, and b is the box edge farthest along
            // +axis (a zero sign counts as +). Otherwise the roles are mirrored.
            if (t1 <= t2) {
                d = hi - t1;
                n = -axis;
                b = box.c + box.a[p] * sp + box.a[q] * sq;
            } else {
                d = t1 - lo;
                n = axis;
                b = box.c - box.a[p] * sp - box.a[q] * sq;
            }
            // The one-sided filter comes after the separation check, so a back-facing axis can
            // still prove a gap while never carrying the contact.
            if (oneSided && !(RbDot(n, tri.n) > 0.0f)) continue;
            if (d < edgeDepth) {
                edgeDepth = d;
                edgeNormal = n;
                edgeFound = true;
                boxEdge1 = b + box.a[i];
                boxEdge2 = b - box.a[i];
                triEdge1 = tri.v[k];
                triEdge2 = tri.v[(k + 1) % 3];
            }
        }
    }
    if (edgeFound) {
        RbSegmentPoints cp = RbSegmentClosestPoints(boxEdge1, boxEdge2, triEdge1, triEdge2);
        // Without valid closest points, the earlier face or box-axis contact stands, with its own
        // depth.
        if (cp.valid) Record(slot, edgeDepth, cp.point1, cp.point2, edgeNormal);
    }
}

// Compares the bit patterns, so +0 and -0 count as different, and a NaN matches only a NaN with
// identical bits.
bool ExactBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool ExactBits(const RbVector& a, const RbVector& b) {
    return ExactBits(a.x, b.x) && ExactBits(a.y, b.y) && ExactBits(a.z, b.z);
}

::testing::AssertionResult ExactContact(const RbContact& got, const RbContact& want) {
    if (got.collided != want.collided) return ::testing::AssertionFailure() << "collided differs";
    // With no contact on either side, depth, normal and points are not compared.
    if (!want.collided) return ::testing::AssertionSuccess();
    if (!ExactBits(got.depth, want.depth))
        return ::testing::AssertionFailure() << "depth " << got.depth << " against " << want.depth;
    if (!ExactBits(got.normal, want.normal)) return ::testing::AssertionFailure() << "normal differs";
    if (!ExactBits(got.offsetA, want.offsetA) || !ExactBits(got.offsetB, want.offsetB))
        return ::testing::AssertionFailure() << "contact points differ";
    return ::testing::AssertionSuccess();
}

RbQuaternion RandomRotation(std::mt19937& rng, int kind) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Kind 0 is a zero-angle turn, kind 1 a turn of at most 1e-5 radians about a coordinate axis,
    // and any other kind a random axis with an angle between -pi and pi.
    if (kind == 0) return AxisAngle(RbVec(0, 0, 1), 0.0f);
    if (kind == 1) {
        // Nearly axis-aligned: edge pairs within a hair of parallel.
        static const RbVector axes[3] = {RbVec(1, 0, 0), RbVec(0, 1, 0), RbVec(0, 0, 1)};
        return AxisAngle(axes[rng() % 3], 1e-5f * u(rng));
    }
    RbVector axis = RbNormalize(RbVec(u(rng), u(rng), u(rng)));
    // Keeps a usable unit axis when the random vector is too short to give one.
    if (RbLength(axis) < 0.5f) axis = RbVec(0, 1, 0);
    return AxisAngle(axis, 3.14159265f * u(rng));
}

RbGeometry ExactBox(float sx, float sy, float sz) {
    RbGeometry g;
    // Defaults are set before the box dimensions so that every field of the geometry starts from a
    // known state.
    g.SetDefaults();
    g.SetBoxDimensions(sx, sy, sz);
    return g;
}

} // namespace

// Each of 20000 poses builds two boxes of half sizes 0.05 to 3 and compares the library's box test
// with the normalised reference bit for bit; the fixed seed makes every run see the same poses.
TEST(PairExactness, BoxBoxMatchesTheFullyNormalisedSearch) {
    std::mt19937 rng(33);
    std::uniform_real_distribution<float> size(0.05f, 3.0f), unit(-1.0f, 1.0f);
    // The pose index picks the origin in turn, n % 3, so a third of the poses sit about 1500 from
    // the origin, where float spacing is coarsest.
    const float origins[] = {0.0f, 40.0f, 1500.0f};
    int hits = 0, edgeLike = 0;
    for (int n = 0; n < 20000; ++n) {
        RbGeometry a = ExactBox(size(rng), size(rng), size(rng));
        RbGeometry b = ExactBox(size(rng), size(rng), size(rng));
        float o = origins[n % 3];
        RbVector ca = RbVec(o + unit(rng), o - 2.0f * unit(rng), o + unit(rng));
        // Place B around A at about the distance where the boxes meet (params hold half sizes).
        RbVector dir = RbNormalize(RbVec(unit(rng), unit(rng), unit(rng)));
        float meanA = (a.params[0] + a.params[1] + a.params[2]) / 3.0f;
        float meanB = (b.params[0] + b.params[1] + b.params[2]) / 3.0f;
        // The centre distance is 0.7 to 1.5 times the sum of mean half sizes; for mean halves of 1
        // and 1 that is 1.4 to 3.0, so some pairs overlap and others stand apart.
        float reach = (meanA + meanB) * (1.1f + 0.4f * unit(rng));
        RbVector cb = ca + dir * reach;
        RbMatrix ta = Pose(RandomRotation(rng, n % 4 == 0 ? 1 : 2), ca.x, ca.y, ca.z);
        // When n % 5 == 0, B takes kind n % 2: identity when n % 10 == 0 and nearly axis-aligned
        // when n % 10 == 5. Paired with A's near-aligned poses this gives edge pairs close to
        // parallel.
        RbMatrix tb = Pose(RandomRotation(rng, n % 5 == 0 ? (n % 2) : 2), cb.x, cb.y, cb.z);
        RbContact got, want;
        RbTestBoxBox(got, a, ta, b, tb);
        ReferenceBoxBox(want, a, ta, b, tb);
        ASSERT_TRUE(ExactContact(got, want)) << "pose " << n;
        hits += want.collided;
        // A contact counts as edge-like when no component of its normal reaches 0.9 in magnitude,
        // so the normal lies away from every coordinate axis.
        edgeLike += (want.collided && std::fabs(want.normal.x) < 0.9f && std::fabs(want.normal.y) < 0.9f &&
                     std::fabs(want.normal.z) < 0.9f);
    }
    // The poses must exercise both contact and separation, and edge contacts.
    EXPECT_GT(hits, 2000);
    EXPECT_LT(hits, 18000);
    EXPECT_GT(edgeLike, 100);
}

TEST(PairExactness, BoxTriangleMatchesTheFullyNormalisedSearch) {
    std::mt19937 rng(34);
    std::uniform_real_distribution<float> size(0.05f, 3.0f), unit(-1.0f, 1.0f);
    const float origins[] = {0.0f, 40.0f, 1500.0f};
    int hits = 0, edgeLike = 0;
    for (int n = 0; n < 20000; ++n) {
        float o = origins[n % 3];
        // The origin's height is scaled by 0.1 here, so the far triangles sit at about z = 150.
        RbVector base = RbVec(o + unit(rng), o + unit(rng), 0.1f * o + unit(rng));
        // Every fourth triangle lies flat with axis-aligned edges, as a terrain grid's do.
        RbVector v[3];
        if (n % 4 == 0) {
            // Some are as large as a coarse terrain grid's, under a much smaller box.
            float a = n % 16 == 4 ? 100.0f : 0.5f + 2.0f * (unit(rng) + 1.0f);
            if (n % 16 == 4) base = base - RbVec(50.0f, 50.0f, 0.0f);
            v[0] = base;
            v[1] = base + RbVec(a, 0, 0);
            v[2] = base + RbVec(a, a, 0);
        } else {
            // Free triangles have corners within 2 of base in x and y and within 0.7 in z.
            for (RbVector& c : v) c = base + RbVec(2.0f * unit(rng), 2.0f * unit(rng), 0.7f * unit(rng));
        }
        RbVector verts[3];
        for (int k = 0; k < 3; ++k) verts[k] = v[k];
        RbTriangle t;
        t.vertex[0] = 0;
        t.vertex[1] = 1;
        t.vertex[2] = 2;
        RbGeometry triangle;
        triangle.SetDefaults();
        int candidate = 0;
        triangle.SetTriangleMesh(&candidate, 1, &t, 1, verts);
        RbGeometry box = ExactBox(size(rng), size(rng), size(rng));
        RbVector centroid = (v[0] + v[1] + v[2]) * (1.0f / 3.0f);
        float mean = (box.params[0] + box.params[1] + box.params[2]) / 3.0f;
        RbVector dir = RbNormalize(RbVec(unit(rng), unit(rng), unit(rng)));
        // The box centre sits 0.2 to 1.8 times the box's mean half size from the centroid, in a
        // random direction.
        RbVector c = centroid + dir * (mean * (1.0f + 0.8f * unit(rng)));
        // Flat triangles pair with an unrotated box when n % 8 == 0 and with a nearly axis-aligned
        // one when n % 8 == 4. All other poses are random.
        RbMatrix pose = Pose(RandomRotation(rng, n % 4 == 0 ? (n % 8 == 0 ? 0 : 1) : 2), c.x, c.y, c.z);

        RbContact got;
        RbTestBoxTriangle(got, box, pose, triangle, RbMatrix{});
        RbTriangleData data;
        RbBuildTriangle(data, v[0], v[1], v[2]);
        Slot slot;
        ReferenceBoxTriangle(slot, RbMakeBox(box, pose), data, false);
        RbContact want;
        want.collided = slot.hit;
        want.depth = slot.depth;
        want.normal = slot.normal;
        want.offsetA = slot.pointA;
        want.offsetB = slot.pointB;
        ASSERT_TRUE(ExactContact(got, want)) << "pose " << n;
        hits += want.collided;
        // Counts contacts whose normal is more than about 8 degrees off the triangle normal
        // (cosine below 0.99), the ones a box axis or an edge axis supplied.
        edgeLike += (want.collided && std::fabs(RbDot(want.normal, data.n)) < 0.99f);

        // The same triangle as one-sided terrain.
        RbTestBoxMesh(got, box, pose, triangle);
        // Reuses slot and want; every field the comparison reads is overwritten below. Only the
        // two-sided results feed the counts.
        ReferenceBoxTriangle(slot, RbMakeBox(box, pose), data, true);
        want.collided = slot.hit;
        want.depth = slot.depth;
        want.normal = slot.normal;
        want.offsetA = slot.pointA;
        want.offsetB = slot.pointB;
        ASSERT_TRUE(ExactContact(got, want)) << "one-sided, pose " << n;
    }
    // The counts ensure that the poses produce both contacts and separations, and enough contacts
    // off the triangle normal.
    EXPECT_GT(hits, 2000);
    EXPECT_LT(hits, 18000);
    EXPECT_GT(edgeLike, 100);
}
