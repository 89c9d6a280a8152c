#pragma once
// Shape-pair tests of the narrow phase. Every test fills one RbContact with at
// most one contact: collided, depth, the normal from B toward A, and the world
// points on A and on B (stored in offsetA and offsetB).

#include "Physics/RbBody.h"

#include <cstdint>
#include <vector>

struct RbSegmentPoints {
    float s = 0.0f;
    float t = 0.0f;
    RbVector point1;
    RbVector point2;
    float distance = 0.0f;
    int computed = 0; // the lines are neither degenerate nor parallel
    int valid = 0;    // both parameters lie in [0, 1)
};

// Closest points of two segments (start to end each).
RbSegmentPoints RbSegmentClosestPoints(const RbVector& start1, const RbVector& end1, const RbVector& start2,
                                       const RbVector& end2);
// The eight corners of an oriented box (centre c, scaled axes a0..a2).
void RbBoxCorners(const RbVector& c, const RbVector axes[3], RbVector corners[8]);
// A box shape placed in the world: centre, unit axes, half sizes, and the axes
// scaled by the half sizes.
struct RbBox {
    RbVector c;
    RbVector u[3];
    float h[3];
    RbVector a[3];
};
RbBox RbMakeBox(const RbGeometry& g, const RbMatrix& t);
// Closest points of a segment and an axis-aligned box centred at the origin.
void RbSegmentBoxClosest(const RbVector& start, const RbVector& end, const RbVector& halfSizes, RbVector& boxPoint,
                         RbVector& segmentPoint);

struct RbTriangleData {
    RbVector v[3];
    RbVector e[3];
    RbVector n;
    float d = 0.0f;
};
void RbBuildTriangle(RbTriangleData& tri, const RbVector& a, const RbVector& b, const RbVector& c);
// -1 inside; 0, 2, 4 beyond vertex 0, 1, 2; 1, 3, 5 beyond edge 0, 1, 2.
int RbClassifyInTriangle(const RbTriangleData& tri, const RbVector& p);

void RbTestSphereSphere(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                        const RbMatrix& tb);
void RbTestBoxSphere(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b, const RbMatrix& tb);
void RbTestBoxCylinder(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                       const RbMatrix& tb);
void RbTestCylinderSphere(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                          const RbMatrix& tb);
void RbTestCylinderCylinder(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                            const RbMatrix& tb);
void RbTestCylinderMesh(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& mesh);
void RbTestSphereMesh(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& mesh);
void RbTestBoxMesh(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& mesh);
// A single triangle (type 2): the first record of its meshTriangles, whose vertex
// indices point into its meshVertices (in the shape's frame).
void RbTestBoxTriangle(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b,
                       const RbMatrix& tb);
struct RbSeparatingAxis;
// With `kept`, the axis it holds is tried first and the axis that parts the boxes
// (or none, when they touch) is kept there; the answer is the same either way.
void RbTestBoxBox(RbContact& out, const RbGeometry& a, const RbMatrix& ta, const RbGeometry& b, const RbMatrix& tb,
                  RbSeparatingAxis* kept = nullptr);

// One line-sensor segment (in the shape's frame) against one shape; depth 0 = no hit.
struct RbSensorHit {
    float depth = 0.0f;
    RbVector normal;
    RbVector point;
};
RbSensorHit RbSensorTestGeometry(const RbVector& origin, const RbVector& segment, float length,
                                 const RbGeometry& shape);

// The box a segment's hits lie in (with a little slack): a triangle wholly
// outside it cannot be hit.
void RbSensorSegmentBox(const RbVector& origin, const RbVector& segment, RbVector& low, RbVector& high);

// Per edge k of a triangle's plane: e[k] x (v[k + 2] - v[k]), which a point
// inside the triangle agrees with.
struct RbTriangleInside {
    RbVector edge[3];
};

// The boxes of a triangle mesh's candidates, kept axis by axis so that box tests
// walk short tables. A box holding a coordinate that is not a number spans
// everything (its triangle is then compared vertex by vertex); an unreadable
// candidate's box is empty.
struct RbTriangleBoxes {
    enum : int8_t { Usable = 1, CompareVertices = 2, Unreadable = 3 };
    std::vector<float> lowX, highX, lowY, highY, lowZ, highZ;
    std::vector<int8_t> state;
    // The triangle's test mode (0 unless the triangle is readable and says otherwise).
    std::vector<int8_t> mode;
    // Room for count entries (the tables only grow).
    void Fit(int count);
    // Entries 0..count-1 from the triangles at those indices (checked against the
    // mesh's arrays; null indices read as unreadable).
    void Read(const int* indices, int count, const RbTriangle* triangles, int triangleCount, const RbVector* vertices);
    // Every candidate of the mesh.
    void ReadAll(const RbGeometry& mesh);
    // Candidate i's box lies wholly beside [low, high] on some axis.
    bool Apart(int i, const RbVector& low, const RbVector& high) const {
        return highX[i] < low.x || lowX[i] > high.x || highY[i] < low.y || lowY[i] > high.y || highZ[i] < low.z ||
               lowZ[i] > high.z;
    }
    // The places, in order, of the first count entries that are not Apart from
    // [low, high] or (with keepModes) whose test mode is not 0; answers how many.
    // out has room for count.
    int Near(int count, const RbVector& low, const RbVector& high, bool keepModes, int* out) const;
};

// The candidate triangles of one terrain answer as a body's sensors read them:
// each triangle's box and plane are worked out by the first sensor that needs
// them and shared by the others. Holds every candidate of the answer (the tables
// grow to the largest answer read and are kept). The boxes are the mesh's own
// when the simulator read them with the answer.
struct RbSensorTriangles {
    RbTriangleBoxes boxes;
    std::vector<int8_t> planeState; // 0 not built, 1 built, 2 unusable
    std::vector<RbTriangleData> planes;
    std::vector<RbTriangleInside> inside;
    // With a focus, the candidates whose boxes meet it (the first nearCount): the only ones read.
    std::vector<int> near;
    int nearCount = 0;
    bool boxesRead = false;
    bool planesReady = false;
    bool focused = false;
    // Forgets every entry: a new answer or a new body.
    void Reset() {
        boxesRead = false;
        planesReady = false;
        focused = false;
    }
    // The boxes the mesh's candidates are tested with, read here when the mesh
    // brings none; the planes' table made ready for the answer.
    const RbTriangleBoxes& Prepare(const RbGeometry& mesh);
    // Every segment read until the next Reset lies in [low, high] (the joined
    // boxes of RbSensorSegmentBox): candidates wholly outside it are not looked
    // at again. A bound that is not finite leaves every candidate in.
    void Focus(const RbGeometry& mesh, const RbVector& low, const RbVector& high);
};
RbSensorHit RbSensorTestTriangles(const RbVector& origin, const RbVector& segment, float length, const RbGeometry& mesh,
                                  RbSensorTriangles& cache, const int* rank = nullptr);

// A terrain answer's candidates once each, in the order they first appear, and
// for each the place of its last appearance. A caller's grid lists a triangle in
// every cell it crosses, so a body's answer repeats most of them. Every contact
// test of a triangle mesh keeps the first of equally deep contacts, which the
// order of first appearances keeps; a sensor keeps the last of equally deep hits,
// which the last places rank (RbSensorTestTriangles' rank). Candidates outside
// 0..triangleCount-1 are left out: no test reads them.
class RbDistinctCandidates {
public:
    // Triangle indices at or beyond this are not marked, nor places past the second
    // bound: such an answer is read as given.
    static constexpr int kMostTriangles = 1 << 20;
    static constexpr int kMostCandidates = 0xffff;
    // False, with nothing kept, when the triangle count or the answer is beyond those.
    // The kept candidates' boxes are read on the way (see Boxes).
    bool Build(const int* candidates, int count, const RbTriangle* triangles, int triangleCount,
               const RbVector* vertices);
    const int* Candidates() const { return m_candidates.data(); }
    const int* LastPlaces() const { return m_last.data(); }
    int Count() const { return m_count; }
    const RbTriangleBoxes& Boxes() const { return m_boxes; }

private:
    std::vector<int> m_candidates;
    std::vector<int> m_last;
    int m_count = 0;
    RbTriangleBoxes m_boxes;
    // Per triangle: the 16-bit stamp of the answer that last listed it (the stamps
    // are cleared when they wrap) above its place in m_candidates.
    std::vector<uint32_t> m_mark;
    uint16_t m_answer = 0;
};
