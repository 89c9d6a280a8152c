// Contact tests of primitive shape pairs (spheres, boxes, cylinders, triangles and
// triangle meshes) and the line-sensor test, as declared in RbCollide.h.

#include "Physics/RbCollide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Holds one candidate contact. hit says whether the other fields mean anything, and the
// per-triangle tests also use depth as a running bound before any hit is recorded.
struct Slot {
    RbVector pointA;
    RbVector pointB;
    RbVector normal;
    float depth = 0.0f;
    int hit = 0;
};

// When there is no hit, only collided is written, so the depth, normal and offsets in out keep
// whatever they held before.
void Finish(RbContact& out, const Slot& s) {
    out.collided = s.hit;
    if (!s.hit) return;
    out.depth = s.depth;
    out.normal = s.normal;
    out.offsetA = s.pointA;
    out.offsetB = s.pointB;
}

// Overwrites every field and sets hit. Callers that keep the shallowest candidate compare against
// s.depth before calling.
void Record(Slot& s, float depth, const RbVector& a, const RbVector& b, const RbVector& n) {
    s.depth = depth;
    s.pointA = a;
    s.pointB = b;
    s.normal = n;
    s.hit = 1;
}

float RawLength(const RbVector& v) { return std::sqrt(RbLengthSq(v)); }

// True when each component is under 1e-6 in magnitude; used to drop degenerate triangle edges and
// near-zero separating axes in BoxTriangle.
bool AllTiny(const RbVector& v) { return std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f; }

struct Capsule {
    RbVector c;
    RbVector u;
    float r;
    float h;
};

// The geometry is read as a capsule along row 1 of its transform. params[0] is the radius and
// params[2] half the axis length, so the axis ends are c ± u*h. w is cleared so the row acts as a
// direction in dot and cross products.
Capsule MakeCapsule(const RbGeometry& g, const RbMatrix& t) {
    Capsule cap;
    cap.c = RbPosition(t);
    cap.u = RbRow(t, 1);
    cap.u.w = 0.0f;
    cap.r = g.params[0];
    cap.h = g.params[2];
    return cap;
}

// Reads a triangle of a mesh answer; false when its indices are unusable.
bool MeshTriangle(const RbGeometry& mesh, int candidate, RbTriangleData& data, const RbTriangle*& triangle) {
    // A missing array makes every candidate unreadable. A candidate is also refused when its
    // triangle index falls outside the triangle table or any of its vertex indices is negative,
    // and the caller then skips it.
    if (!mesh.meshCandidates || !mesh.meshTriangles || !mesh.meshVertices) return false;
    int index = mesh.meshCandidates[candidate];
    if (index < 0 || index >= mesh.meshTriangleCount) return false;
    triangle = &mesh.meshTriangles[index];
    for (int32_t v : triangle->vertex)
        if (v < 0) return false;
    RbBuildTriangle(data, mesh.meshVertices[triangle->vertex[0]], mesh.meshVertices[triangle->vertex[1]],
                    mesh.meshVertices[triangle->vertex[2]]);
    return true;
}

// RbClassifyInTriangle returns -1 only when the projected point is on the same side of all three
// edges.
bool InsideTriangle(const RbTriangleData& tri, const RbVector& p) { return RbClassifyInTriangle(tri, p) == -1; }

// True when a candidate triangle lies wholly to one side of the box on some axis.
// Candidates that cannot be read are left to MeshTriangle to refuse.
bool TriangleOutsideBox(const RbGeometry& mesh, int candidate, const RbVector& lo, const RbVector& hi) {
    // Unreadable candidates answer false, so they are not skipped here and MeshTriangle refuses
    // them later.
    if (!mesh.meshCandidates || !mesh.meshTriangles || !mesh.meshVertices) return false;
    int index = mesh.meshCandidates[candidate];
    if (index < 0 || index >= mesh.meshTriangleCount) return false;
    const RbTriangle& t = mesh.meshTriangles[index];
    if (t.vertex[0] < 0 || t.vertex[1] < 0 || t.vertex[2] < 0) return false;
    const RbVector& a = mesh.meshVertices[t.vertex[0]];
    const RbVector& b = mesh.meshVertices[t.vertex[1]];
    const RbVector& c = mesh.meshVertices[t.vertex[2]];
    // Axis by axis, written out: selecting a component by index cost more than
    // the comparisons.
    return (a.x < lo.x && b.x < lo.x && c.x < lo.x) || (a.x > hi.x && b.x > hi.x && c.x > hi.x) ||
           (a.y < lo.y && b.y < lo.y && c.y < lo.y) || (a.y > hi.y && b.y > hi.y && c.y > hi.y) ||
           (a.z < lo.z && b.z < lo.z && c.z < lo.z) || (a.z > hi.z && b.z > hi.z && c.z > hi.z);
}

// TriangleOutsideBox from the mesh's table of boxes when it has one: the same
// answer without reading the triangle.
bool OutsideBox(const RbGeometry& mesh, int candidate, const RbVector& lo, const RbVector& hi) {
    // States other than Usable and CompareVertices answer false, leaving the candidate to
    // MeshTriangle's checks.
    const RbTriangleBoxes* boxes = mesh.meshBoxes;
    if (!boxes) return TriangleOutsideBox(mesh, candidate, lo, hi);
    switch (boxes->state[candidate]) {
    case RbTriangleBoxes::Usable: return boxes->Apart(candidate, lo, hi);
    case RbTriangleBoxes::CompareVertices: return TriangleOutsideBox(mesh, candidate, lo, hi);
    default: return false;
    }
}

} // namespace

// Edge k runs from v[k] to v[k+1], and the normal is e[0] × e[1], so it faces the side from which
// a, b, c wind counter-clockwise. d is chosen so that points p of the plane satisfy n·p = d. For
// a=(0,0,0), b=(1,0,0), c=(0,1,0): e[0]=(1,0,0), e[1]=(-1,1,0), n=(0,0,1), d=0.
void RbBuildTriangle(RbTriangleData& tri, const RbVector& a, const RbVector& b, const RbVector& c) {
    tri.v[0] = a;
    tri.v[1] = b;
    tri.v[2] = c;
    tri.e[0] = b - a;
    tri.e[1] = c - b;
    tri.e[2] = a - c;
    tri.n = RbNormalize(RbCross(tri.e[0], tri.e[1]));
    tri.d = RbDot(tri.n, a);
}

// Projects onto the coordinate plane that drops the normal's largest component and takes each
// edge's 2D cross product with the point. All three positive, or none, gives -1. Otherwise an odd
// result r means the point lies beyond edge (r-1)/2 alone, and an even one beyond vertex r/2. For
// the triangle (0,0,0),(1,0,0),(0,1,0), the point (0.5,-1) gives signs (-,+,+), so 1 and edge 0.
// The point (-1,-1) gives (-,+,-), so 0 and vertex 0.
int RbClassifyInTriangle(const RbTriangleData& tri, const RbVector& p) {
    const RbVector& n = tri.n;
    int u, v;
    float dropped;
    if (std::fabs(n.z) >= std::fabs(n.y) && std::fabs(n.z) > std::fabs(n.x)) {
        u = 0;
        v = 1;
        dropped = n.z;
    } else if (std::fabs(n.y) > std::fabs(n.z) && std::fabs(n.y) > std::fabs(n.x)) {
        u = 2;
        v = 0;
        dropped = n.y;
    } else {
        u = 1;
        v = 2;
        dropped = n.x;
    }
    bool positive[3];
    for (int k = 0; k < 3; ++k) {
        const RbVector& e = tri.e[k];
        const RbVector& s = tri.v[k];
        float c = RbComp(e, u) * (RbComp(p, v) - RbComp(s, v)) - RbComp(e, v) * (RbComp(p, u) - RbComp(s, u));
        // c = 0 counts as not positive, so a point on an edge's line is classed as beyond that
        // edge or as inside depending on which way the projected triangle winds.
        positive[k] = c > 0.0f;
    }
    if ((!positive[0] && !positive[1] && !positive[2]) || (positive[0] && positive[1] && positive[2])) return -1;
    int result;
    if (!positive[0] && positive[1] && positive[2])
        result = 1;
    else if (positive[0] && !positive[1] && positive[2])
        result = 3;
    else if (positive[0] && positive[1] && !positive[2])
        result = 5;
    else if (!positive[0] && positive[1] && !positive[2])
        result = 0;
    else if (!positive[0] && !positive[1] && positive[2])
        result = 2;
    else
        result = 4;
    // A non-positive dropped component reverses the projected winding and so every sign. Adding 3
    // mod 6 maps the flipped pattern back: edge 0's flipped pattern (+,-,-) reads 4 and becomes 1.
    if (dropped <= 0.0f) result = (result + 3) % 6;
    return result;
}

// ---------------------------------------------------------------- spheres

void RbTestSphereSphere(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                        const RbMatrix& tb) {
    // The normal points from B's centre to A's. Centres closer than 1e-3 give no contact, since
    // there is no direction to use. Example: radii 1 and 1, A at (1.5,0,0), B at the origin gives
    // depth 0.5, normal (1,0,0), offsetA (0.5,0,0) and offsetB (1,0,0).
    out.collided = 0;
    RbVector ca = RbPosition(ta), cb = RbPosition(tb);
    float ra = a.params[0], rb = b.params[0];
    RbVector d = ca - cb;
    float sq = RbLengthSq(d);
    if (sq >= (ra + rb) * (ra + rb) || sq < 1e-6f) return;
    float len = std::sqrt(sq);
    RbVector n = d * (1.0f / len);
    out.collided = 1;
    out.depth = ra + rb - len;
    out.normal = n;
    out.offsetA = ca - n * ra;
    out.offsetB = cb + n * rb;
}

void RbTestBoxSphere(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b, const RbMatrix& tb) {
    out.collided = 0;
    RbVector centre = RbPosition(tb);
    float r = b.params[0];
    float r2 = b.params[1];
    // The sphere centre is moved into the box's frame, where the box spans ±params[i] on each
    // axis. r2, read from params[1], is compared against a squared distance in the edge and corner
    // case, while depth there uses r.
    RbVector c = RbInverseTransformPoint(ta, centre);
    float h[3] = {a.params[0], a.params[1], a.params[2]};
    float s[3], e[3];
    int outside = 0, inside = -1, outAxis = -1;
    // e[i] is how far the centre lies beyond the face on its side of axis i, negative inside. s[i]
    // picks that side, with 0 counted as positive. outside counts the axes with e[i] >= 0, inside
    // keeps the last axis that is not, and outAxis the last that is.
    for (int i = 0; i < 3; ++i) {
        float ci = RbComp(c, i);
        s[i] = ci >= 0.0f ? 1.0f : -1.0f;
        e[i] = s[i] * ci - h[i];
        if (e[i] >= 0.0f) {
            ++outside;
            outAxis = i;
        } else {
            inside = i;
        }
    }
    // Contact through the face on side s[i] of axis i. The normal points against that side, from
    // the sphere into the box, and offsetB is the sphere's point deepest inside the box.
    auto faceResult = [&](int i, float depth) {
        RbVector local;
        RbSetComp(local, i, -s[i]);
        RbVector n = RbRotate(ta, local);
        RbVector pb = centre + n * r;
        out.collided = 1;
        out.depth = depth;
        out.normal = n;
        out.offsetB = pb;
        out.offsetA = pb - n * depth;
    };
    auto insideResult = [&]() {
        // How far the centre lies inside each face pair: the sphere leaves through
        // the nearest face, by its radius plus that distance.
        float p[3];
        for (int i = 0; i < 3; ++i) p[i] = -e[i];
        // Picks the smallest p. Ties between axes 0 and 1 go to 1, and ties involving axis 2 go to
        // 2. For p=(0.3,0.2,0.5) the face of axis 1 is used, with depth r + 0.2.
        int i;
        if (p[0] < p[1] && p[0] < p[2])
            i = 0;
        else if (p[0] >= p[1] && p[1] < p[2])
            i = 1;
        else
            i = 2;
        faceResult(i, r + p[i]);
    };
    // Edge or corner region. q is the nearest box point, with the outside axes clamped to their
    // faces; with two outside axes, the one inside axis keeps the centre's coordinate. With half
    // sizes 1 and c=(1.5,1.5,0), q=(1,1,0) and the distance is about 0.707, so radius 1 gives
    // depth about 0.293 when r2 allows it.
    if (outside >= 2) {
        RbVector q = c;
        for (int i = 0; i < 3; ++i)
            if (i != inside || outside == 3) RbSetComp(q, i, s[i] * h[i]);
        RbVector d = q - c;
        if (RbLengthSq(d) > r2) return;
        float len = RbLength(d);
        // e[i] = 0 counts as outside, so a centre lying exactly on the edge or corner reaches here
        // with zero length.
        if (len == 0.0f) {
            // Centre on an edge or corner: the face of least penetration.
            insideResult();
            return;
        }
        RbVector n = RbRotate(ta, d * (1.0f / len));
        out.collided = 1;
        out.depth = r - len;
        out.normal = n;
        out.offsetA = RbTransformPoint(ta, q);
        out.offsetB = centre + n * r;
        return;
    }
    if (outside == 1) {
        // Face region: depth is the radius less the centre's distance beyond the face. Half size
        // 1, centre coordinate 1.2 and radius 0.5 give 0.3.
        float depth = h[outAxis] + r - s[outAxis] * RbComp(c, outAxis);
        if (depth > 0.0f) faceResult(outAxis, depth);
        return;
    }
    insideResult();
}

void RbTestCylinderSphere(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                          const RbMatrix& tb) {
    out.collided = 0;
    // The cylinder is measured as its capsule: the sphere centre is compared with the nearest
    // point of the axis segment, clamped to its two ends.
    Capsule cyl = MakeCapsule(a, ta);
    RbVector sc = RbPosition(tb);
    float rs = b.params[0];
    RbVector bottom = cyl.c - cyl.u * cyl.h;
    RbVector top = cyl.c + cyl.u * cyl.h;
    // t is the centre's position along the axis from the bottom end, which runs from 0 to 2h. The
    // next test rejects centres past either end by more than the combined radii before any square
    // root is taken.
    float t = RbDot(cyl.u, sc - bottom);
    float reach = cyl.r + rs;
    if (!(t > -reach && t < reach + 2.0f * cyl.h)) return;
    RbVector q = t > 2.0f * cyl.h ? top : (t < 0.0f ? bottom : bottom + cyl.u * t);
    RbVector d = q - sc;
    float len = RawLength(d);
    if (!(len < reach)) return;
    // A sphere centre on the axis gives no direction, so row 0 of the cylinder's transform is used
    // instead. Otherwise the normal points from the sphere centre to the axis point, from B toward
    // A.
    RbVector n = len < 1e-6f ? RbVector{ta.m[0][0], ta.m[0][1], ta.m[0][2], 0.0f} : d * (1.0f / len);
    out.collided = 1;
    out.depth = reach - len;
    out.normal = n;
    out.offsetA = q - n * cyl.r;
    out.offsetB = sc + n * rs;
}

// ---------------------------------------------------------------- box against cylinder

void RbSegmentBoxClosest(const RbVector& start, const RbVector& end, const RbVector& halfSizes, RbVector& boxPoint,
                         RbVector& segmentPoint) {
    // Finds the parameter at which the segment comes nearest to the origin-centred box of the
    // given half sizes, then clamps that point into the box. Axes where the segment runs negative
    // are mirrored so every D is at least 0; the box is symmetric, so distances are unchanged and
    // the parameter keeps its meaning.
    enum { Below, Inside, Above };
    float P[3], D[3], h[3], t[3];
    int state[3];
    bool moving[3];
    for (int i = 0; i < 3; ++i) {
        P[i] = RbComp(start, i);
        D[i] = RbComp(end, i) - P[i];
        h[i] = RbComp(halfSizes, i);
        if (D[i] < 0.0f) {
            P[i] = -P[i];
            D[i] = -D[i];
        }
        // Per axis, state says whether the start lies below, inside or above the slab, and t is
        // the parameter of the boundary that matters next. For Above, t is the negative parameter
        // at which the line was on the upper face, which is what g's term needs. An axis with no
        // motion stays Inside and drops out of the sum.
        moving[i] = D[i] > 0.0f;
        if (!moving[i]) {
            state[i] = Inside;
            t[i] = 0.0f;
        } else if (P[i] < -h[i]) {
            state[i] = Below;
            t[i] = (-h[i] - P[i]) / D[i];
        } else if (P[i] <= h[i]) {
            state[i] = Inside;
            t[i] = (h[i] - P[i]) / D[i];
        } else {
            state[i] = Above;
            t[i] = (h[i] - P[i]) / D[i];
        }
    }
    // g is half the derivative of the squared distance to the box at parameter at: each axis
    // outside its slab adds D²(at - t). g never falls as at grows, so the nearest point is where
    // it turns from negative to non-negative.
    auto g = [&](float at) {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
            if (moving[i] && state[i] != Inside) sum += D[i] * D[i] * (at - t[i]);
        return sum;
    };
    float param;
    // The distance is already rising at the start, so the start is the nearest point.
    if (g(0.0f) >= 0.0f) {
        param = 0.0f;
    } else {
        float at = 0.0f;
        param = 1.0f;
        // Marches over the boundary crossings in order; between crossings g is linear. Each axis
        // changes state at most twice (Below to Inside to Above), so eight passes cover every
        // crossing, and param stays 1 if no root is found.
        for (int guard = 0; guard < 8; ++guard) {
            float next = 1.0f;
            for (int i = 0; i < 3; ++i)
                if (moving[i] && state[i] != Above && t[i] > at && t[i] < next) next = t[i];
            float gn = g(next);
            if (gn >= 0.0f) {
                float gt = g(at);
                float den = gn - gt;
                // g is linear on [at, next], so its root comes from interpolation. With one axis
                // below, P=-3, D=4 and h=1 give t=0.5, g(0)=-8 and g(0.5)=0, so param is 0.5 and
                // the segment point lies on the face at -1.
                param = den != 0.0f ? at - gt * (next - at) / den : next;
                break;
            }
            // Updates the axes crossing a boundary at next: Below becomes Inside and Inside
            // becomes Above, each taking the parameter of its upper face.
            for (int i = 0; i < 3; ++i) {
                if (!moving[i] || t[i] != next || state[i] == Above) continue;
                state[i] = state[i] == Below ? Inside : Above;
                t[i] = (h[i] - P[i]) / D[i];
            }
            at = next;
            if (!(next < 1.0f)) {
                param = 1.0f;
                break;
            }
        }
    }
    segmentPoint = start + (end - start) * param;
    // Clamping in unmirrored coordinates gives the same point because the box is symmetric about
    // the origin.
    for (int i = 0; i < 3; ++i) {
        float v = RbComp(segmentPoint, i);
        if (v < -h[i]) v = -h[i];
        if (v > h[i]) v = h[i];
        RbSetComp(boxPoint, i, v);
    }
}

void RbTestBoxCylinder(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                       const RbMatrix& tb) {
    out.collided = 0;
    // The cylinder is again taken as its capsule. Its axis segment is found nearest to the box in
    // the box's frame, and a contact exists when that distance is at most the radius.
    Capsule cyl = MakeCapsule(b, tb);
    RbVector h = RbVec(a.params[0], a.params[1], a.params[2]);
    RbVector start = RbInverseTransformPoint(ta, cyl.c - cyl.u * cyl.h);
    RbVector end = RbInverseTransformPoint(ta, cyl.c + cyl.u * cyl.h);
    RbVector boxLocal, segmentLocal;
    RbSegmentBoxClosest(start, end, h, boxLocal, segmentLocal);
    RbVector bw = RbTransformPoint(ta, boxLocal);
    RbVector aw = RbTransformPoint(ta, segmentLocal);
    RbVector d = bw - aw;
    float len = RbLength(d);
    if (len > cyl.r) return;
    // Zero distance means the axis touches or enters the box, where the closest points give no
    // direction.
    if (len == 0.0f) {
        // The axis pierces the box: the box leaves along the face direction that
        // needs the least travel to clear the whole capsule, so the contact keeps a
        // finite normal.
        int bestAxis = 0;
        float bestSign = 1.0f;
        float bestTravel = 0.0f;
        // For each box axis, up is how far the box must move in + to put its low face past the
        // capsule's highest reach, and down how far it must move in - for the other side. The
        // least wins, with ties kept by the earlier axis and up before down. Half sizes 1, radius
        // 0.5 and an axis along z at x=0.2 give up 1.7 and down 1.3 on x, 1.5 on y and 3.5 on z,
        // so -x with travel 1.3.
        for (int i = 0; i < 3; ++i) {
            float p = RbComp(start, i), q = RbComp(end, i), hi = RbComp(h, i);
            float cmin = (p < q ? p : q) - cyl.r, cmax = (p < q ? q : p) + cyl.r;
            float up = cmax + hi, down = hi - cmin;
            if (i == 0 || up < bestTravel) {
                bestAxis = i;
                bestSign = 1.0f;
                bestTravel = up;
            }
            if (down < bestTravel) {
                bestAxis = i;
                bestSign = -1.0f;
                bestTravel = down;
            }
        }
        RbVector local;
        RbSetComp(local, bestAxis, bestSign);
        RbVector n = RbRotate(ta, local);
        RbVector pb = aw + n * cyl.r;
        out.collided = 1;
        out.depth = bestTravel;
        out.normal = n;
        out.offsetB = pb;
        out.offsetA = pb - n * bestTravel;
        return;
    }
    // The normal points from the capsule axis toward the box point. offsetA is that box point and
    // offsetB the capsule's surface point toward it.
    RbVector n = d * (1.0f / len);
    out.collided = 1;
    out.depth = cyl.r - len;
    out.normal = n;
    out.offsetA = bw;
    out.offsetB = aw + n * cyl.r;
}

// ---------------------------------------------------------------- cylinder against cylinder

void RbTestCylinderCylinder(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                            const RbMatrix& tb) {
    out.collided = 0;
    // Both cylinders are measured as capsules. Axes that are not parallel use the closest points
    // of the two axis segments; parallel axes, or a pair the helper does not mark valid, fall
    // through to the end tests below.
    Capsule A = MakeCapsule(a, ta);
    Capsule B = MakeCapsule(b, tb);
    float reach = A.r + B.r;
    RbVector a1 = A.c + A.u * A.h, a2 = A.c - A.u * A.h;
    RbVector b1 = B.c + B.u * B.h, b2 = B.c - B.u * B.h;
    RbVector cross = RbCross(A.u, B.u);
    if (RawLength(cross) >= 1e-6f) {
        RbSegmentPoints cp = RbSegmentClosestPoints(a1, a2, b1, b2);
        if (cp.valid) {
            float depth = reach - cp.distance;
            // A valid closest pair farther apart than the combined radii ends the test with no
            // contact, without running the end tests.
            if (depth <= 0.0f) return;
            RbVector n;
            if (cp.distance < 1e-6f) {
                // Crossing axes: separate along their common perpendicular.
                n = RbNormalize(cross);
                if (RbDot(n, A.c - B.c) < 0.0f) n = -n;
            } else {
                // The normal points from B's axis to A's. offsetA is A's surface point toward B
                // and offsetB is B's surface point toward A.
                n = (cp.point1 - cp.point2) * (1.0f / cp.distance);
            }
            out.collided = 1;
            out.depth = depth;
            out.normal = n;
            out.offsetA = cp.point1 - n * A.r;
            out.offsetB = cp.point2 + n * B.r;
            return;
        }
    }
    // The deepest of four end-against-axis tests is kept, and aligned records whether any of them
    // touched.
    float bestDepth = -1000000.0f;
    RbVector bestA, bestB;
    bool aligned = false;
    RbVector alignedAxis;
    // An end of X against the axis of Y; the A-side point and B-side point come back.
    auto tryEnd = [&](const RbVector& end, const Capsule& other, bool endIsA) {
        RbVector lower = other.c - other.u * other.h;
        RbVector upper = other.c + other.u * other.h;
        float axial = RbDot(other.u, end - lower);
        RbVector onOther;
        if (axial >= 0.0f && axial <= 2.0f * other.h)
            onOther = lower + other.u * axial;
        else
            onOther = axial < 0.0f ? lower : upper;
        float depth = reach - RawLength(end - onOther);
        if (depth > 0.0f && depth > bestDepth) {
            bestDepth = depth;
            bestA = endIsA ? end : onOther;
            bestB = endIsA ? onOther : end;
            alignedAxis = other.u;
            aligned = true;
        }
    };
    tryEnd(a1, B, true);
    tryEnd(a2, B, true);
    tryEnd(b1, A, false);
    tryEnd(b2, A, false);
    if (!aligned) return;
    // A zero normalised difference means the two points coincide. The axis of the capsule that
    // supplied the nearest point is then used, turned so that its dot with A's centre minus B's is
    // not negative.
    RbVector n = RbNormalize(bestA - bestB);
    if (RbLengthSq(n) == 0.0f) {
        // Ends meeting on the axis line: separate along the axis.
        n = alignedAxis;
        if (RbDot(n, A.c - B.c) < 0.0f) n = -n;
    }
    out.collided = 1;
    out.depth = bestDepth;
    out.normal = n;
    out.offsetA = bestA - n * A.r;
    out.offsetB = bestB + n * B.r;
}

// ---------------------------------------------------------------- triangles

namespace {

void SphereTriangle(Slot& slot, const RbVector& c, float r, const RbTriangleData& tri) {
    // The large start depth is a bound for the edge branch only. s is the centre's signed distance
    // from the plane, and the sphere touches only when s lies strictly between -r and r.
    slot.depth = 100000.0f;
    slot.hit = 0;
    // One-sided, as the box test: the centre may lie behind the plane by less than
    // the radius, and every normal must point out of the front.
    float s = RbDot(tri.n, c) - tri.d;
    if (r - s <= 0.0f || s <= -r) return;
    RbVector q = c - tri.n * s;
    int region = RbClassifyInTriangle(tri, q);
    // The projection lies inside the triangle, giving a face contact. Its depth r - s exceeds r
    // when the centre is behind the plane; radius 1 with s=0.25 gives depth 0.75.
    if (region == -1) {
        RbVector n = tri.n;
        Record(slot, r - s, c - n * r, q, n);
    } else if (region % 2 == 0) {
        // Vertex region: the sphere is pushed along the direction from the vertex to its centre,
        // and only while the centre is in front.
        const RbVector& vk = tri.v[region / 2];
        float dist = RawLength(c - vk);
        if (r - dist > 0.0f && dist >= 1e-6f && RbDot(c - vk, tri.n) > 0.0f) {
            RbVector n = (c - vk) * (1.0f / dist);
            Record(slot, r - dist, c - n * r, vk, n);
        }
    } else {
        // Edge region: the centre's foot on edge k must fall strictly inside the edge's span, or
        // this triangle reports no contact.
        int k = (region - 1) / 2;
        float edgeLength = RawLength(tri.e[k]);
        if (edgeLength < 1e-6f) return;
        RbVector e = tri.e[k] * (1.0f / edgeLength);
        float t = RbDot(c - tri.v[k], e);
        if (!(t > 0.0f && t < edgeLength)) return;
        RbVector f = tri.v[k] + e * t;
        float dist = RawLength(c - f);
        float depth = r - dist;
        if (depth > 0.0f && depth < slot.depth && depth < r && dist >= 1e-6f && RbDot(c - f, tri.n) > 0.0f) {
            RbVector n = (c - f) * (1.0f / dist);
            Record(slot, depth, c - n * r, f, n);
        }
    }
}

void CylinderTriangle(Slot& slot, const Capsule& cyl, const RbTriangleData& tri) {
    // The start depth is a bound that the face case must beat and that the edge loop uses to keep
    // its shallowest candidate.
    slot.depth = 1000000.0f;
    slot.hit = 0;
    // One-sided (see the box test): pushed out of the front only, and not touching
    // when wholly behind the plane.
    float s = RbDot(tri.n, cyl.c) - tri.d;
    // np points into the plane. along is the half axis's component along it, so the capsule's
    // deepest point is the axis end lying further into the plane, moved r further, with depth r -
    // s + |along|.
    RbVector np = -tri.n;
    // A centre farther in front than r + h means no point of the capsule can reach the plane.
    if (cyl.r + cyl.h <= s) return;
    RbVector uh = cyl.u * cyl.h;
    float along = RbDot(uh, np);
    // The whole capsule lies behind the plane.
    if (s <= -(cyl.r + std::fabs(along))) return;
    RbVector deepest = (along > 0.0f ? cyl.c + uh : cyl.c - uh) + np * cyl.r;
    float depth = cyl.r - s + std::fabs(along);
    if (depth <= 0.0f) return;
    // A face contact is taken only when the deepest point's foot on the plane lies inside the
    // triangle, and so does the point where the line from the centre through the deepest point
    // meets the plane. Otherwise the slot is reset and the edges are tried.
    if (depth < slot.depth) {
        RbVector onPlane = deepest - np * depth;
        RbVector ray = deepest - cyl.c;
        float den = RbDot(tri.n, ray);
        bool lineInside = false;
        if (den != 0.0f) {
            float lambda = (tri.d - RbDot(tri.n, cyl.c)) / den;
            lineInside = InsideTriangle(tri, cyl.c + ray * lambda);
        }
        if (lineInside && InsideTriangle(tri, onPlane)) {
            Record(slot, depth, deepest, onPlane, -np);
            return;
        }
    }
    slot.depth = 1000000.0f;
    slot.hit = 0;
    RbVector axisStart = cyl.c + uh, axisEnd = cyl.c - uh;
    // Each edge is tested against the axis segment, and the smallest positive depth over all edges
    // wins. Each candidate is kept only when its normal leaves through the triangle's front. cp.s
    // is read as the place along the axis and cp.t as the place along the edge, 0 at their starts.
    for (int k = 0; k < 3; ++k) {
        const RbVector& P = tri.v[k];
        const RbVector& Q = tri.v[(k + 1) % 3];
        RbSegmentPoints cp = RbSegmentClosestPoints(axisStart, axisEnd, P, Q);
        if (!cp.computed) continue;
        float d = cyl.r - cp.distance;
        if (d <= 0.0f || !(d < slot.depth)) continue;
        // For a valid pair, the normal runs across both lines, turned to point from the edge
        // toward the axis.
        if (cp.valid) {
            RbVector n = RbNormalize(RbCross(Q - P, cyl.u));
            if (RbLengthSq(n) == 0.0f) continue;
            if (RbDot(n, cp.point1 - cp.point2) < 0.0f) n = -n;
            if (!(RbDot(n, tri.n) > 0.0f)) continue;
            Record(slot, d, cp.point1 - n * cyl.r, cp.point2, n);
            continue;
        }
        // The nearest point is inside the axis but at an end of the edge, so that edge end Y is
        // measured to its foot f on the axis line.
        if (cp.s > 0.0f && cp.s < 1.0f) {
            RbVector Y = cp.t > 0.0f ? Q : P;
            RbVector f = cyl.c + cyl.u * RbDot(Y - cyl.c, cyl.u);
            float dist = RawLength(Y - f);
            float depthY = cyl.r - dist;
            if (depthY > 0.0f && depthY < slot.depth && dist >= 1e-6f && RbDot(f - Y, tri.n) > 0.0f) {
                RbVector n = (f - Y) * (1.0f / dist);
                Record(slot, depthY, f - n * cyl.r, Y, n);
            }
            continue;
        }
        // The nearest point is at an axis end X. If X's foot on the edge is interior, X is
        // measured to that foot g on the edge line; otherwise the two ends are measured against
        // each other.
        RbVector X = cp.s <= 0.0f ? axisStart : axisEnd;
        if (cp.t > 0.0f && cp.t < 1.0f) {
            RbVector e = Q - P;
            RbVector g = P + e * (RbDot(X - P, e) / RbDot(e, e));
            float dist = RawLength(X - g);
            float depthX = cyl.r - dist;
            if (depthX > 0.0f && depthX < slot.depth && dist >= 1e-6f && RbDot(X - g, tri.n) > 0.0f) {
                RbVector n = (X - g) * (1.0f / dist);
                Record(slot, depthX, X - n * cyl.r, g, n);
            }
            continue;
        }
        RbVector Y = cp.t <= 0.0f ? P : Q;
        float sq = RbLengthSq(X - Y);
        if (sq >= cyl.r * cyl.r) continue;
        float dist = std::sqrt(sq);
        float depthY = cyl.r - dist;
        if (depthY < slot.depth && dist >= 1e-6f && RbDot(X - Y, tri.n) > 0.0f) {
            RbVector n = (X - Y) * (1.0f / dist);
            Record(slot, depthY, X - n * cyl.r, Y, n);
        }
    }
}

// A terrain triangle is one-sided: a shape is only ever pushed out of its front
// (the side its normal faces), and a shape wholly behind its plane is not touching
// it. Two-sided, a body whose centre has passed the plane of one triangle of a
// landing took a normal pointing into the ground and was pushed further down.
void BoxTriangle(Slot& slot, const RbBox& box, const RbTriangleData& tri, bool oneSided = false) {
    // Separating-axis test: first the triangle normal, then each box axis, then each box axis
    // crossed with each triangle edge. Any axis with a gap clears hit and returns. Among the rest,
    // the shallowest overlap is the contact, its normal being the way the box is pushed.
    slot.depth = 100000.0f;
    slot.hit = 0;
    // 1. The triangle's normal.
    float s = RbDot(tri.n, box.c) - tri.d;
    // Two-sided, the normal is turned toward the box centre; one-sided, it stays the front. extent
    // is the box's projected radius on m, from the three a vectors.
    RbVector m = (s >= 0.0f || oneSided) ? tri.n : -tri.n;
    float extent = std::fabs(RbDot(box.a[0], m)) + std::fabs(RbDot(box.a[1], m)) + std::fabs(RbDot(box.a[2], m));
    if (oneSided && s <= -extent) return;
    // One-sided depth counts from the front, so a centre behind the plane deepens it. extent 1
    // with s=0.4 gives 0.6, and with s=-0.4 gives 1.4.
    float depth = oneSided ? extent - s : extent - std::fabs(s);
    if (depth < 0.0f) return;
    RbVector v = box.c;
    // v is the box corner furthest along -m, the one deepest past the plane.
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
        // The triangle's span on this axis misses the box's, so there is a gap and no contact,
        // even though the normal test recorded one.
        if (proj[minIndex] >= hi || proj[maxIndex] <= lo) {
            slot.hit = 0;
            return;
        }
        // oLo is the push along +u[i] that clears the triangle, and oHi the push along -u[i].
        float oLo = proj[maxIndex] - lo, oHi = hi - proj[minIndex];
        if (oneSided) {
            // Only a direction out of the front may carry the contact.
            float facing = RbDot(box.u[i], tri.n);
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
        if (d < slot.depth) Record(slot, d, w, w + n * d, n);
    }
    // 3. Box axis against triangle edge.
    float edgeDepth = slot.depth;
    bool edgeFound = false;
    RbVector edgeNormal, boxEdge1, boxEdge2, triEdge1, triEdge2;
    // Each edge direction serves all three box axes.
    RbVector edges[3];
    bool usable[3];
    for (int k = 0; k < 3; ++k) {
        usable[k] = !AllTiny(tri.e[k]);
        if (usable[k]) edges[k] = RbNormalize(tri.e[k]);
    }
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (!usable[k]) continue;
            const RbVector& e = edges[k];
            // Nearly parallel edges give no axis: the normalised cross product is
            // zero there, and a zero axis reads as a gap, so the box was taken for
            // apart from a triangle it had sunk into.
            RbVector axis = RbNormalize(RbCross(box.u[i], e));
            if (AllTiny(axis)) continue;
            // The axis is perpendicular to u[i], so only the other two a vectors contribute to the
            // box's projected radius.
            int p = (i + 1) % 3, q = (i + 2) % 3;
            float dp = RbDot(box.a[p], axis), dq = RbDot(box.a[q], axis);
            float sp = dp >= 0.0f ? 1.0f : -1.0f, sq = dq >= 0.0f ? 1.0f : -1.0f;
            float pc = RbDot(box.c, axis);
            float extent = std::fabs(dp) + std::fabs(dq);
            float lo = pc - extent, hi = pc + extent;
            // Both ends of edge k project to the same value on an axis perpendicular to it, so
            // v[k] stands for the edge and the third vertex v[k+2] gives the other end of the
            // triangle's span.
            float t1 = RbDot(tri.v[k], axis);
            float t2 = RbDot(tri.v[(k + 2) % 3], axis);
            float mn = t1 < t2 ? t1 : t2, mx = t1 < t2 ? t2 : t1;
            if (mn >= hi || mx <= lo) {
                slot.hit = 0;
                return;
            }
            float d;
            RbVector n, b;
            // With the edge at the low end of the span, the box is pushed along -axis. b is then
            // the centre of the box edge parallel to a[i] that lies furthest along +axis, the one
            // meeting the triangle edge; the other case mirrors this.
            if (t1 <= t2) {
                d = hi - t1;
                n = -axis;
                b = box.c + box.a[p] * sp + box.a[q] * sq;
            } else {
                d = t1 - lo;
                n = axis;
                b = box.c - box.a[p] * sp - box.a[q] * sq;
            }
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
    // The contact points come from the closest points of the chosen box edge and triangle edge.
    // When the helper does not mark them valid, the earlier face or axis contact stands.
    if (edgeFound) {
        RbSegmentPoints cp = RbSegmentClosestPoints(boxEdge1, boxEdge2, triEdge1, triEdge2);
        if (cp.valid) Record(slot, edgeDepth, cp.point1, cp.point2, edgeNormal);
    }
}

void BoxTriangleVertical(Slot& slot, const RbVector corners[8], const RbTriangleData& tri) {
    // Tests each corner whose xz projection falls inside the triangle's, with boundaries and
    // either winding included, and keeps the corner lying deepest below the plane, measured
    // vertically. A plane whose normal has no y component has no height here and is skipped.
    slot.depth = 0.0f;
    slot.hit = 0;
    if (tri.n.y == 0.0f) return;
    float best = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const RbVector& p = corners[i];
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = tri.e[k].x * (p.z - tri.v[k].z) - tri.e[k].z * (p.x - tri.v[k].x);
        bool inside = (c[0] >= 0.0f && c[1] >= 0.0f && c[2] >= 0.0f) || (c[0] <= 0.0f && c[1] <= 0.0f && c[2] <= 0.0f);
        if (!inside) continue;
        // The plane's height at the corner's x and z, solved from n·p = d.
        float y = (tri.d - tri.n.x * p.x - tri.n.z * p.z) / tri.n.y;
        float diff = y - p.y;
        if (diff > 0.0f && diff > best) {
            best = diff;
            RbVector onTriangle = p;
            onTriangle.y = y;
            Record(slot, diff, p, onTriangle, tri.n);
        }
    }
}

// The candidates a mesh test reads (the engine runs on one thread).
std::vector<int> g_nearMesh;

template <class PerTriangle>
void MeshTest(RbContact& out, const RbGeometry& mesh, bool boxMaterial, int allowedModes, const RbVector& lo,
              const RbVector& hi, PerTriangle&& test) {
    // Walks the mesh's candidates, runs the per-triangle test on each, and keeps the deepest hit
    // with its material, reported in materialB. The two slots are swapped so the best survives
    // while the next test overwrites the other. Equal depths keep the earlier triangle.
    out.collided = 0;
    Slot slots[2];
    Slot* best = &slots[0];
    Slot* current = &slots[1];
    best->depth = -1000000.0f;
    best->hit = 0;
    int material = 0;
    // With the answer's boxes at hand, the candidates beside the shape's box are
    // left out at once (the rest keep their order).
    const RbTriangleBoxes* boxes = mesh.meshCandidates ? mesh.meshBoxes : nullptr;
    int listed = mesh.meshCandidateCount;
    // g_nearMesh grows to hold every candidate, since Near writes an entry for each one it looks
    // at, kept or not. With keepModes, candidates of non-zero mode stay listed even when apart.
    if (boxes) {
        if (g_nearMesh.size() < static_cast<size_t>(listed)) g_nearMesh.resize(static_cast<size_t>(listed));
        listed = boxes->Near(listed, lo, hi, true, g_nearMesh.data());
    }
    for (int n = 0; n < listed; ++n) {
        const int i = boxes ? g_nearMesh[n] : n;
        // A triangle wholly beside the shape's world box cannot touch it; passing it
        // over here spares building its plane. The vertical test (mode 1) reaches
        // beyond the box, so only mode 0 triangles are passed over.
        if (OutsideBox(mesh, i, lo, hi)) {
            int index = mesh.meshCandidates[i];
            if (mesh.meshTriangles[index].testMode == 0) continue;
        }
        RbTriangleData tri;
        const RbTriangle* triangle = nullptr;
        if (!MeshTriangle(mesh, i, tri, triangle)) continue;
        int mode = triangle->testMode;
        // Mode 0 always runs. Mode 1 runs only when allowedModes exceeds 1, which only the box
        // test passes, and any other mode is skipped.
        if (mode != 0 && !(mode == 1 && allowedModes > 1)) continue;
        test(*current, tri, mode);
        if (current->hit && current->depth > best->depth) {
            Slot* t = best;
            best = current;
            current = t;
            // boxMaterial picks which of the triangle's two material fields is reported.
            material = boxMaterial ? triangle->boxMaterial : triangle->material;
        }
    }
    Finish(out, *best);
    if (best->hit) out.materialB = material;
}

} // namespace

void RbTestSphereMesh(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& mesh) {
    // The sphere's world box is its centre ± r on each axis.
    RbVector c = RbPosition(ta);
    float r = a.params[0];
    RbVector reach = RbVec(r, r, r);
    MeshTest(out, mesh, false, 1, c - reach, c + reach,
             [&](Slot& slot, const RbTriangleData& tri, int) { SphereTriangle(slot, c, r, tri); });
}

void RbTestCylinderMesh(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& mesh) {
    Capsule cyl = MakeCapsule(a, ta);
    // The capsule's world box: per axis, the half axis's extent |u_k|*h plus r. With u=(0,1,0),
    // h=2 and r=0.5, reach is (0.5,2.5,0.5).
    RbVector reach = RbVec(std::fabs(cyl.u.x) * cyl.h + cyl.r, std::fabs(cyl.u.y) * cyl.h + cyl.r,
                           std::fabs(cyl.u.z) * cyl.h + cyl.r);
    MeshTest(out, mesh, false, 1, cyl.c - reach, cyl.c + reach,
             [&](Slot& slot, const RbTriangleData& tri, int) { CylinderTriangle(slot, cyl, tri); });
}

void RbTestBoxMesh(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& mesh) {
    RbBox box = RbMakeBox(a, ta);
    RbVector corners[8];
    bool cornersReady = false;
    RbVector reach;
    // The box's world half size per axis, summing the magnitudes of its three a vectors'
    // components.
    for (int k = 0; k < 3; ++k)
        RbSetComp(reach, k,
                  std::fabs(RbComp(box.a[0], k)) + std::fabs(RbComp(box.a[1], k)) + std::fabs(RbComp(box.a[2], k)));
    // Mode 0 triangles get the one-sided separating-axis test and mode 1 triangles the vertical
    // corner test, with the corners built once, on the first such triangle.
    MeshTest(out, mesh, true, 2, box.c - reach, box.c + reach, [&](Slot& slot, const RbTriangleData& tri, int mode) {
        if (mode == 0) {
            BoxTriangle(slot, box, tri, true);
            return;
        }
        if (!cornersReady) {
            RbBoxCorners(box.c, box.a, corners);
            cornersReady = true;
        }
        BoxTriangleVertical(slot, corners, tri);
    });
}

void RbTestBoxTriangle(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                       const RbMatrix& tb) {
    out.collided = 0;
    // Only the first triangle of b is read. It is moved by tb into world space and tested
    // two-sided.
    if (!b.meshTriangles || !b.meshVertices || b.meshTriangleCount < 1) return;
    const RbTriangle& t = b.meshTriangles[0];
    for (int32_t v : t.vertex)
        if (v < 0) return;
    RbTriangleData tri;
    RbBuildTriangle(tri, RbTransformPoint(tb, b.meshVertices[t.vertex[0]]),
                    RbTransformPoint(tb, b.meshVertices[t.vertex[1]]),
                    RbTransformPoint(tb, b.meshVertices[t.vertex[2]]));
    Slot slot;
    BoxTriangle(slot, RbMakeBox(a, ta), tri);
    Finish(out, slot);
    if (slot.hit) out.materialB = t.boxMaterial;
}

// ---------------------------------------------------------------- line sensors

namespace {

// The segment's box: a triangle wholly outside it cannot be hit, and skipping it
// spares building its plane (a square root and a division).
void SegmentBox(const RbVector& o, const RbVector& s, RbVector& segMin, RbVector& segMax) {
    for (int k = 0; k < 3; ++k) {
        float a = RbComp(o, k), b = a + RbComp(s, k);
        // The slack grows with the size of the coordinates, so float rounding at the segment's
        // ends does not drop a triangle that touches them. Ends 10 and 12 give a slack of 0.00023.
        float slack = 1e-5f * (std::fabs(a) + std::fabs(b) + 1.0f);
        RbSetComp(segMin, k, (a < b ? a : b) - slack);
        RbSetComp(segMax, k, (a < b ? b : a) + slack);
    }
}

// The segment against one triangle; the deepest hit is kept, equal depths going to
// the later triangle.
void SegmentTriangle(const RbVector& o, const RbVector& s, float length, const RbTriangleData& tri, RbSensorHit& hit) {
    // t is where the line meets the plane, 0 at o and 1 at o + s. A segment parallel to the plane
    // never hits.
    float den = RbDot(tri.n, s);
    if (den == 0.0f) return;
    float t = (tri.d - RbDot(tri.n, o)) / den;
    if (!(t >= 0.0f && t <= 1.0f)) return;
    RbVector p = o + s * t;
    for (int k = 0; k < 3; ++k) {
        const RbVector& vk = tri.v[k];
        RbVector c1 = RbCross(tri.e[k], tri.v[(k + 2) % 3] - vk);
        RbVector c2 = RbCross(tri.e[k], p - vk);
        // The hit must lie on the same side of each edge as the opposite vertex, with boundaries
        // included.
        if (!(RbDot(c1, c2) >= 0.0f)) return;
    }
    // depth is the part of the segment past the hit, so the deepest hit is the one nearest o. The
    // normal faces back along the segment.
    float depth = (1.0f - t) * length;
    if (depth > 0.0f && depth >= hit.depth) {
        hit.depth = depth;
        hit.point = p;
        hit.normal = den <= 0.0f ? tri.n : -tri.n;
    }
}

// SegmentTriangle with each edge's inside reference worked out beforehand; the
// same arithmetic, so the same answer. Of equally deep hits the one of the higher
// rank is kept (the later candidate, when ranks are places in the answer).
void SegmentTriangleInside(const RbVector& o, const RbVector& s, float length, const RbTriangleData& tri,
                           const RbVector inside[3], int rank, RbSensorHit& hit, int& hitRank) {
    float den = RbDot(tri.n, s);
    if (den == 0.0f) return;
    float t = (tri.d - RbDot(tri.n, o)) / den;
    if (!(t >= 0.0f && t <= 1.0f)) return;
    RbVector p = o + s * t;
    for (int k = 0; k < 3; ++k) {
        RbVector c2 = RbCross(tri.e[k], p - tri.v[k]);
        // inside[k] stands in for the cross product of edge k with its opposite vertex, which
        // SegmentTriangle recomputes on each call.
        if (!(RbDot(inside[k], c2) >= 0.0f)) return;
    }
    float depth = (1.0f - t) * length;
    // hitRank starts at -1 in the caller, so the first hit of any non-negative rank can also win a
    // depth tie.
    if (depth > 0.0f && (depth > hit.depth || (depth == hit.depth && rank > hitRank))) {
        hit.depth = depth;
        hit.point = p;
        hit.normal = den <= 0.0f ? tri.n : -tri.n;
        hitRank = rank;
    }
}

} // namespace

RbSensorHit RbSensorTestGeometry(const RbVector& o, const RbVector& s, float length, const RbGeometry& shape) {
    RbSensorHit hit;
    // The segment is taken in the box's frame, where the box spans ±params[i], and is clipped slab
    // by slab. With o=(-2,0,0), s=(4,0,0) and half sizes 1, entry is at 0.25 on axis 0, at point
    // (-1,0,0), with depth 3 and normal (-1,0,0).
    if (shape.type == RbGeomBox) {
        float enter = -1000000.0f, exit = 1000000.0f;
        int entryAxis = -1;
        for (int i = 0; i < 3; ++i) {
            float oi = RbComp(o, i), si = RbComp(s, i), h = shape.params[i];
            if (std::fabs(si) < 1e-6f) {
                if (oi < -h || oi > h) return hit;
                continue; // parallel to this slab and inside it
            }
            float t1 = (-h - oi) / si, t2 = (h - oi) / si;
            if (t1 > t2) {
                float t = t1;
                t1 = t2;
                t2 = t;
            }
            if (t1 > enter) {
                enter = t1;
                entryAxis = i;
            }
            if (t2 < exit) exit = t2;
            if (enter > exit || exit < 0.0f) return hit;
        }
        // entryAxis stays -1 when every axis is parallel. enter above 1 means the segment ends
        // before reaching the box.
        if (entryAxis < 0 || enter > 1.0f) return hit;
        RbVector p = o + s * enter;
        hit.depth = RawLength(o + s - p);
        hit.point = p;
        RbVector n;
        // The normal is the entered face's outward normal, against the segment's direction on that
        // axis.
        RbSetComp(n, entryAxis, RbComp(s, entryAxis) < 0.0f ? 1.0f : -1.0f);
        hit.normal = n;
        return hit;
    }
    if (shape.type == RbGeomTriangleMesh) {
        if (!shape.meshCandidates || !shape.meshTriangles || !shape.meshVertices) return hit;
        RbVector segMin, segMax;
        SegmentBox(o, s, segMin, segMax);
        const int* candidates = shape.meshCandidates;
        const RbTriangle* triangles = shape.meshTriangles;
        const RbVector* vertices = shape.meshVertices;
        for (int i = 0; i < shape.meshCandidateCount; ++i) {
            // TriangleOutsideBox and MeshTriangle with the arrays' checks made once.
            const int index = candidates[i];
            if (index < 0 || index >= shape.meshTriangleCount) continue;
            const RbTriangle& t = triangles[index];
            // The OR of the three indices is negative exactly when one of them is, through the
            // sign bit.
            if ((t.vertex[0] | t.vertex[1] | t.vertex[2]) < 0) continue;
            const RbVector& a = vertices[t.vertex[0]];
            const RbVector& b = vertices[t.vertex[1]];
            const RbVector& c = vertices[t.vertex[2]];
            if ((a.x < segMin.x && b.x < segMin.x && c.x < segMin.x) ||
                (a.x > segMax.x && b.x > segMax.x && c.x > segMax.x) ||
                (a.y < segMin.y && b.y < segMin.y && c.y < segMin.y) ||
                (a.y > segMax.y && b.y > segMax.y && c.y > segMax.y) ||
                (a.z < segMin.z && b.z < segMin.z && c.z < segMin.z) ||
                (a.z > segMax.z && b.z > segMax.z && c.z > segMax.z))
                continue;
            RbTriangleData tri;
            RbBuildTriangle(tri, a, b, c);
            SegmentTriangle(o, s, length, tri, hit);
        }
    }
    return hit;
}

void RbSensorSegmentBox(const RbVector& origin, const RbVector& segment, RbVector& low, RbVector& high) {
    SegmentBox(origin, segment, low, high);
}

void RbTriangleBoxes::Fit(int count) {
    // Grows all seven tables together to count entries and never shrinks them, so state's size
    // stands for all of them.
    if (count <= 0 || state.size() >= static_cast<size_t>(count)) return;
    const size_t n = static_cast<size_t>(count);
    for (std::vector<float>* table : {&lowX, &highX, &lowY, &highY, &lowZ, &highZ}) table->resize(n);
    state.resize(n);
    mode.resize(n);
}

namespace {

// Four boxes at a time: most of an answer lies beside the box asked about, and
// the four are passed over with one test.
typedef float Float4 __attribute__((vector_size(16)));
// With these vector types, a comparison of Float4 values gives Int4 lanes of -1 for true and 0 for
// false.
typedef int32_t Int4 __attribute__((vector_size(16)));

// memcpy lets p be any float address, with no alignment demanded of the vector type.
Float4 Load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Float4 Splat4(float f) { return Float4{f, f, f, f}; }

} // namespace

// Writes to out the places of the entries whose boxes meet low..high, in order, and returns how
// many there are; with keepModes, entries of non-zero mode are kept too. Each place is written
// before it is known to be kept, and the count advances only on keeping, so out needs room for
// count entries.
int RbTriangleBoxes::Near(int count, const RbVector& low, const RbVector& high, bool keepModes, int* out) const {
    int kept = 0;
    int i = 0;
    const Float4 lx = Splat4(low.x), ly = Splat4(low.y), lz = Splat4(low.z);
    const Float4 hx = Splat4(high.x), hy = Splat4(high.y), hz = Splat4(high.z);
    for (; i + 4 <= count; i += 4) {
        Int4 apart = (Load4(&highX[i]) < lx) | (Load4(&lowX[i]) > hx) | (Load4(&highY[i]) < ly) |
                     (Load4(&lowY[i]) > hy) | (Load4(&highZ[i]) < lz) | (Load4(&lowZ[i]) > hz);
        // When all four lanes are apart the block is passed over, unless keepModes is set and one
        // of the four modes, read as one 32-bit word, is non-zero.
        if ((apart[0] & apart[1] & apart[2] & apart[3]) != 0) {
            if (!keepModes) continue;
            int32_t modes;
            std::memcpy(&modes, &mode[i], sizeof modes);
            if (modes == 0) continue;
        }
        for (int k = 0; k < 4; ++k) {
            out[kept] = i + k;
            kept += apart[k] == 0 || (keepModes && mode[i + k] != 0) ? 1 : 0;
        }
    }
    // The remaining zero to three entries use the scalar Apart.
    for (; i < count; ++i) {
        out[kept] = i;
        kept += !Apart(i, low, high) || (keepModes && mode[i] != 0) ? 1 : 0;
    }
    return kept;
}

void RbTriangleBoxes::Read(const int* indices, int count, const RbTriangle* triangles, int triangleCount,
                           const RbVector* vertices) {
    // Tables only grow, so entries past count keep their earlier contents.
    Fit(count);
    const float infinity = std::numeric_limits<float>::infinity();
    // The tables through plain pointers: a byte store may alias anything, and the
    // vectors' own pointers would be read again after each.
    float *lx = lowX.data(), *hx = highX.data(), *ly = lowY.data(), *hy = highY.data(), *lz = lowZ.data(),
          *hz = highZ.data();
    int8_t *kinds = state.data(), *modes = mode.data();
    const bool readable = indices && triangles && vertices;
    for (int i = 0; i < count; ++i) {
        // Each entry starts Unreadable with an inverted box, low +∞ and high -∞. For any finite
        // bounds, the vector test in Near and the segment test in SensorLoop read such a box as
        // apart.
        const int index = readable ? indices[i] : -1;
        RbVector lo = RbVec(infinity, infinity, infinity), hi = RbVec(-infinity, -infinity, -infinity);
        int8_t kind = Unreadable, testMode = 0;
        if (index >= 0 && index < triangleCount) {
            const RbTriangle& t = triangles[index];
            // Any mode other than 0 reads as 1 here: only "not 0" is asked.
            testMode = t.testMode != 0 ? 1 : 0;
            if ((t.vertex[0] | t.vertex[1] | t.vertex[2]) >= 0) {
                // The three axes at once (the fourth lane is not looked at): the
                // least and most as std::min and std::max take them pairwise, and
                // whether a coordinate is not a number.
                const Float4 a = Load4(&vertices[t.vertex[0]].x);
                const Float4 b = Load4(&vertices[t.vertex[1]].x);
                const Float4 c = Load4(&vertices[t.vertex[2]].x);
                const Int4 nan = (a != a) | (b != b) | (c != c);
                // A NaN coordinate makes the comparisons useless, so the entry gets an infinite
                // box that never reads as apart against finite bounds. CompareVertices then sends
                // the caller to the vertex test.
                if ((nan[0] | nan[1] | nan[2]) != 0) {
                    kind = CompareVertices;
                    lo = RbVec(-infinity, -infinity, -infinity);
                    hi = RbVec(infinity, infinity, infinity);
                } else {
                    kind = Usable;
                    const Float4 leastBC = c < b ? c : b, mostBC = b < c ? c : b;
                    const Float4 least = leastBC < a ? leastBC : a, most = a < mostBC ? mostBC : a;
                    lo = RbVec(least[0], least[1], least[2]);
                    hi = RbVec(most[0], most[1], most[2]);
                }
            }
        }
        kinds[i] = kind;
        modes[i] = testMode;
        lx[i] = lo.x;
        hx[i] = hi.x;
        ly[i] = lo.y;
        hy[i] = hi.y;
        lz[i] = lo.z;
        hz[i] = hi.z;
    }
}

void RbTriangleBoxes::ReadAll(const RbGeometry& mesh) {
    Read(mesh.meshCandidates, mesh.meshCandidateCount, mesh.meshTriangles, mesh.meshTriangleCount, mesh.meshVertices);
}

// Clears the per-candidate plane states the first time it runs, growing the tables when the mesh
// has more candidates. The mesh's own box table is used when it has one; otherwise this cache's
// table is read once. Prepare never clears planesReady or boxesRead, so later calls reuse what the
// first call built.
const RbTriangleBoxes& RbSensorTriangles::Prepare(const RbGeometry& mesh) {
    const int count = mesh.meshCandidateCount;
    if (!planesReady) {
        if (planeState.size() < static_cast<size_t>(count)) {
            planeState.resize(static_cast<size_t>(count));
            planes.resize(static_cast<size_t>(count));
            inside.resize(static_cast<size_t>(count));
        }
        std::fill(planeState.begin(), planeState.begin() + count, int8_t(0));
        planesReady = true;
    }
    if (mesh.meshBoxes) return *mesh.meshBoxes;
    if (!boxesRead) {
        boxes.ReadAll(mesh);
        boxesRead = true;
    }
    return boxes;
}

void RbSensorTriangles::Focus(const RbGeometry& mesh, const RbVector& low, const RbVector& high) {
    focused = false;
    // A non-mesh shape or a non-finite bound leaves focused false, so the next sensor test walks
    // every candidate.
    if (mesh.type != RbGeomTriangleMesh || !RbIsFinite(low) || !RbIsFinite(high)) return;
    const RbTriangleBoxes& table = Prepare(mesh);
    const int count = mesh.meshCandidateCount;
    if (near.size() < static_cast<size_t>(count)) near.resize(static_cast<size_t>(count));
    // keepModes is false, so only boxes that meet the given bounds are listed, whatever their
    // mode.
    nearCount = table.Near(count, low, high, false, near.data());
    focused = true;
}

namespace {

// The candidates' loop of RbSensorTestTriangles, made once for each way of listing
// and ranking them so that the common one (every candidate, ranked by place) pays
// for neither.
template <bool kFocused, bool kRanked>
void SensorLoop(const RbVector& o, const RbVector& s, float length, const RbGeometry& mesh, RbSensorTriangles& cache,
                const RbTriangleBoxes& boxes, const int* rank, RbSensorHit& hit) {
    RbVector segMin, segMax;
    SegmentBox(o, s, segMin, segMax);
    const int listed = kFocused ? cache.nearCount : mesh.meshCandidateCount;
    const int* near = cache.near.data();
    // The tables through plain pointers: the byte stores below may alias anything.
    const float *lx = boxes.lowX.data(), *hx = boxes.highX.data(), *ly = boxes.lowY.data(), *hy = boxes.highY.data(),
                *lz = boxes.lowZ.data(), *hz = boxes.highZ.data();
    const int8_t* kinds = boxes.state.data();
    int8_t* planeState = cache.planeState.data();
    int hitRank = -1;
    // Each listed candidate is first box-tested against the segment's padded box, then
    // vertex-tested when its box was infinite. Its plane is built on first reach and remembered in
    // planeState as 1 (usable) or 2 (unusable).
    for (int n = 0; n < listed; ++n) {
        const int i = kFocused ? near[n] : n;
        if (hx[i] < segMin.x || lx[i] > segMax.x || hy[i] < segMin.y || ly[i] > segMax.y || hz[i] < segMin.z ||
            lz[i] > segMax.z)
            continue;
        if (kinds[i] == RbTriangleBoxes::CompareVertices && TriangleOutsideBox(mesh, i, segMin, segMax)) continue;
        if (planeState[i] == 0) {
            const RbTriangle* triangle = nullptr;
            RbTriangleData& tri = cache.planes[i];
            bool usable = MeshTriangle(mesh, i, tri, triangle);
            planeState[i] = usable ? 1 : 2;
            if (usable)
                for (int k = 0; k < 3; ++k) cache.inside[i].edge[k] = RbCross(tri.e[k], tri.v[(k + 2) % 3] - tri.v[k]);
        }
        if (planeState[i] != 1) continue;
        // Ranks break ties between equal depths: rank[i] when rank is given, otherwise the
        // candidate's place.
        SegmentTriangleInside(o, s, length, cache.planes[i], cache.inside[i].edge, kRanked ? rank[i] : i, hit, hitRank);
    }
}

} // namespace

RbSensorHit RbSensorTestTriangles(const RbVector& o, const RbVector& s, float length, const RbGeometry& mesh,
                                  RbSensorTriangles& cache, const int* rank) {
    RbSensorHit hit;
    // Non-mesh shapes go to RbSensorTestGeometry, and the cache is not used.
    if (mesh.type != RbGeomTriangleMesh) return RbSensorTestGeometry(o, s, length, mesh);
    const RbTriangleBoxes& boxes = cache.Prepare(mesh);
    if (cache.focused)
        rank ? SensorLoop<true, true>(o, s, length, mesh, cache, boxes, rank, hit)
             : SensorLoop<true, false>(o, s, length, mesh, cache, boxes, rank, hit);
    else
        rank ? SensorLoop<false, true>(o, s, length, mesh, cache, boxes, rank, hit)
             : SensorLoop<false, false>(o, s, length, mesh, cache, boxes, rank, hit);
    return hit;
}

bool RbDistinctCandidates::Build(const int* candidates, int count, const RbTriangle* triangles, int triangleCount,
                                 const RbVector* vertices) {
    // Lists each distinct in-range triangle index of the candidates once, in first-seen order,
    // with last holding the place in candidates where it was last seen, then reads that list's
    // boxes. Oversized inputs return false with an empty list. Candidates [5,7,5,9] give kept
    // [5,7,9] and last [2,1,3].
    m_count = 0;
    if (triangleCount > kMostTriangles || count > kMostCandidates) return false;
    if (triangleCount < 0) triangleCount = 0;
    if (m_mark.size() < static_cast<size_t>(triangleCount)) m_mark.resize(static_cast<size_t>(triangleCount), 0u);
    // Each call takes a new stamp, so marks left by earlier calls no longer match and need no
    // clearing.
    if (++m_answer == 0) {
        // The stamps wrapped: forget every old mark.
        std::fill(m_mark.begin(), m_mark.end(), 0u);
        m_answer = 1;
    }
    if (m_candidates.size() < static_cast<size_t>(count)) {
        m_candidates.resize(static_cast<size_t>(count));
        m_last.resize(static_cast<size_t>(count));
    }
    // Without branches on whether a triangle was seen: a grid answer repeats a third
    // of its triangles in no order a predictor learns. A triangle's mark holds the
    // answer's stamp above its place, so one read and one write serve both.
    int places = 0;
    uint32_t* mark = m_mark.data();
    int* kept = m_candidates.data();
    int* last = m_last.data();
    const uint32_t answer = static_cast<uint32_t>(m_answer) << 16;
    for (int i = 0; i < count; ++i) {
        const int index = candidates[i];
        if (index < 0 || index >= triangleCount) continue;
        const uint32_t entry = mark[index];
        // A mark whose upper 16 bits equal this call's stamp was set by this call, and its lower
        // 16 bits hold the triangle's place.
        const bool seen = (entry & 0xffff0000u) == answer;
        const int place = seen ? static_cast<int>(entry & 0xffffu) : places;
        mark[index] = answer | static_cast<uint32_t>(place);
        kept[place] = index;
        last[place] = i;
        // A repeat rewrites its own place with the same index and only moves last forward; places
        // advances only for triangles not seen before.
        places += seen ? 0 : 1;
    }
    m_count = places;
    m_boxes.Read(kept, places, triangles, triangleCount, vertices);
    return true;
}
