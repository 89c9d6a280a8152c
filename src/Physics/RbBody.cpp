/*
 * Implements a body's shapes, line sensors and controllers, and the common, animated and rigid
 * behaviour of bodies. A body keeps a doubly linked list of pooled shapes plus singly linked
 * sensor and controller lists, all taken from and given back to the world's pools. ComputeBounds
 * folds the shapes and sensors into one body-space box (scaledAxes and centre), which
 * UpdateWorldBounds must then turn into world min/max for the broad phase. A rigid body's step is
 * BeginStep (forces, damped velocity, midpoint rotation) then Integrate (position, orientation,
 * controllers, a ten-slot velocity history), and IdleStep reads that history to put it to rest.
 * WakeUp, SetResting and RunControllers keep the cached gravity force matching the rest state.
 */
#include "Physics/RbBody.h"

#include "Physics/RbWorld.h"

#include <cstring>

namespace {

// Compares magnitudes, so either sign counts: (0, -2e-6, 0) against 1e-6 is true, while (5e-7, 0,
// 0) is false.
bool AnyComponentAtLeast(const RbVector& v, float bound) {
    return std::fabs(v.x) >= bound || std::fabs(v.y) >= bound || std::fabs(v.z) >= bound;
}

} // namespace

// ---------------------------------------------------------------- inertia

RbVector RbBoxInertiaFromSizes(float x, float y, float z, float mass) {
    // Every diagonal entry is built from the largest of the three sizes. For sizes 1, 2, 3 and
    // mass 3: s = 3, so each entry is 2 * 3 * 9 / 3 = 18.
    float s = x;
    if (y > s) s = y;
    if (z > s) s = z;
    float value = 2.0f * mass * s * s / 3.0f;
    return {value, value, value, 0.0f};
}

RbVector RbBoxInertia(const RbVector& sizes, float mass) {
    return RbBoxInertiaFromSizes(sizes.x, sizes.y, sizes.z, mass);
}

// The cylinder's axis is local y, matching GetLocalBounds. For diameter 2, height 6 and mass 4: r
// = 1, so x and z get 4*36/12 + 4*1/4 = 13 and y gets 4*1/2 = 2.
RbVector RbCylinderInertia(float diameter, float height, float mass) {
    float r = diameter / 2.0f;
    float side = mass * height * height / 12.0f + mass * r * r / 4.0f;
    return {side, mass * r * r / 2.0f, side, 0.0f};
}

// ---------------------------------------------------------------- geometry

void RbGeometry::SetDefaults() {
    // Describes a unit box (half sizes 0.5) with mass 1. Its radius is the length of the half-size
    // vector, sqrt(3 * 0.25) ≈ 0.866. No mesh data and no hull link.
    type = RbGeomBox;
    params[0] = params[1] = params[2] = 0.5f;
    params[3] = 0.0f;
    radius = std::sqrt(0.75f);
    radius2 = 0.0f;
    localTransform = RbMatrix{};
    material = 0;
    pieceMass = 1.0f;
    pieceInertia = RbBoxInertiaFromSizes(1.0f, 1.0f, 1.0f, 1.0f);
    breakDirection = RbVector{};
    breakThreshold = 0.0f;
    breakShare = 0.5f;
    breakMode = 0;
    meshCandidates = nullptr;
    meshCandidateCount = 0;
    meshTriangles = nullptr;
    meshTriangleCount = 0;
    meshVertices = nullptr;
    meshBoxes = nullptr;
}

// Drops this shape's share of the hull's user count and forgets the hull. The count is never taken
// below zero, and the pointer is cleared even when the count was already zero.
void RbGeometry::DropHull() {
    if (hull && hull->users > 0) --hull->users;
    hull = nullptr;
}

// Reattaching the hull already held does not count the shape twice. The old hull is let go before
// the new one is counted. The primitive parameters are zeroed because a hull shape takes its
// extent from the hull's vertices.
bool RbGeometry::SetConvexHull(RbConvexHull* convex) {
    if (!convex || convex->faceCount <= 0) return false;
    if (hull != convex) {
        DropHull();
        hull = convex;
        ++hull->users;
    }
    type = RbGeomConvex;
    params[0] = params[1] = params[2] = params[3] = 0.0f;
    radius = 0.0f;
    radius2 = 0.0f;
    return true;
}

void RbGeometry::SetBox(float width, float height, float depth) {
    // The hull is let go first so that a shape turned from hull to box no longer keeps the hull in
    // use. The stored parameters are half sizes, and radius is the distance from centre to corner.
    DropHull();
    type = RbGeomBox;
    params[0] = width / 2.0f;
    params[1] = height / 2.0f;
    params[2] = depth / 2.0f;
    params[3] = 0.0f;
    radius = RbLength(RbVec(params[0], params[1], params[2]));
    radius2 = 0.0f;
}

void RbGeometry::SetSphere(float r) {
    DropHull();
    type = RbGeomSphere;
    params[0] = r;
    // The squared radius is cached in params[1] so that distance tests need not square it each
    // time.
    params[1] = r * r;
    params[2] = 0.0f;
    params[3] = 0.0f;
}

void RbGeometry::SetCylinderShape(float diameter, float height) {
    DropHull();
    type = RbGeomCylinder;
    params[0] = diameter / 2.0f;
    // Radius, squared radius and half height are stored the same way as for the sphere, with the
    // half height in params[2].
    params[1] = params[0] * params[0];
    params[2] = height / 2.0f;
    params[3] = 0.0f;
}

void RbGeometry::SetTriangleMesh(const int* candidates, int candidateCount, const RbTriangle* triangles,
                                 int triangleCount, const RbVector* vertices) {
    // The arrays are borrowed, not copied, so they must outlive their use through this shape.
    // Negative counts are stored as zero, and any cached candidate boxes are forgotten because
    // they belonged to the previous answer.
    type = RbGeomTriangleMesh;
    meshCandidates = candidates;
    meshCandidateCount = candidateCount > 0 ? candidateCount : 0;
    meshTriangles = triangles;
    meshTriangleCount = triangleCount > 0 ? triangleCount : 0;
    meshVertices = vertices;
    meshBoxes = nullptr;
}

void RbGeometry::SetLocalTransform(const RbMatrix& transform) { localTransform = transform; }

void RbGeometry::SetMaterial(int index) {
    if (index < 0 || index > 255) return;
    material = index;
}

// minimum and maximum are only written for box, sphere, cylinder and hull shapes. For other types
// the caller's starting values come back unchanged, which ComputeBounds relies on when it starts
// from ±1e6.
void RbGeometry::GetLocalBounds(RbVector& minimum, RbVector& maximum) const {
    const RbMatrix& t = localTransform;
    if (type == RbGeomConvex && hull) {
        // The hull's vertices placed by the local transform; the box is then
        // doubled about the shape's origin, which leaves room for the hull turning.
        RbVector lo = RbVec(1000000.0f, 1000000.0f, 1000000.0f), hi = RbVec(-1000000.0f, -1000000.0f, -1000000.0f);
        for (int v = 0; v < hull->vertexCount; ++v) {
            RbVector p = RbTransformPoint(t, hull->vertices[v]);
            for (int k = 0; k < 3; ++k) {
                if (RbComp(p, k) < RbComp(lo, k)) RbSetComp(lo, k, RbComp(p, k));
                if (RbComp(p, k) > RbComp(hi, k)) RbSetComp(hi, k, RbComp(p, k));
            }
        }
        RbVector origin = RbPosition(t);
        minimum = origin + (lo - origin) * 2.0f;
        maximum = origin + (hi - origin) * 2.0f;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        float p = t.m[3][k];
        float extent = 0.0f;
        bool bounded = true;
        switch (type) {
        case RbGeomBox:
            // Row i of the transform is the shape's local axis i in body space. The extent along
            // body axis k is the sum of each half size times |axis component k|. With identity
            // rows and half sizes 1, 2, 3 the extents are exactly 1, 2, 3.
            extent =
                std::fabs(t.m[0][k]) * params[0] + std::fabs(t.m[1][k]) * params[1] + std::fabs(t.m[2][k]) * params[2];
            break;
        case RbGeomSphere: extent = params[0]; break;
        case RbGeomCylinder:
            // Along the cylinder's own axis (row 1) the bound reaches half height plus radius,
            // which covers the rim whatever the tilt. Across it (rows 0 and 2) it reaches one
            // radius.
            extent = (params[2] + params[0]) * std::fabs(t.m[1][k]) +
                     params[0] * (std::fabs(t.m[0][k]) + std::fabs(t.m[2][k]));
            break;
        default: bounded = false; break;
        }
        if (bounded) {
            RbSetComp(minimum, k, p - extent);
            RbSetComp(maximum, k, p + extent);
        }
    }
}

// ---------------------------------------------------------------- sensors and controllers

void RbSensor::SetSegment(const RbVector& o, const RbVector& s) {
    // A non-finite origin or segment leaves the sensor as it was. Length and direction are derived
    // once here so that later tests need not recompute them.
    if (!RbIsFinite(o) || !RbIsFinite(s)) return;
    origin = o;
    segment = s;
    direction = RbNormalize(s);
    length = RbLength(s);
}

void RbController::SetForce(const RbVector& value) {
    // Non-finite values are ignored. The force and torque kept here are summed into the body on
    // every RunControllers call, not only on callback steps.
    if (RbIsFinite(value)) force = value;
}

void RbController::SetTorque(const RbVector& value) {
    if (RbIsFinite(value)) torque = value;
}

// ---------------------------------------------------------------- common body

void RbBody::InitHeader(RbSimulator* simulator, int32_t bodyKind, int32_t bodyIndex) {
    // Leaves listNext, listPrev, inUse and boundsTransform alone; InitRigid keeps the pool and
    // list links across its reset.
    setNext = setPrev = nullptr;
    joints = nullptr;
    cursor = nullptr;
    userData = nullptr;
    // The bounding shape starts as the default unit box owned by this body until ComputeBounds
    // resizes it.
    bounds = RbGeometry{};
    bounds.SetDefaults();
    bounds.body = this;
    firstGeometry = lastGeometry = nullptr;
    geometryCount = 0;
    index = bodyIndex;
    group = 0;
    constraintSet = nullptr;
    // Particles count as rigid, so they take controllers and are integrated like rigid bodies.
    rigid = (bodyKind == RbKindRigid || bodyKind == RbKindParticle) ? 1 : 0;
    active = 1;
    sameSetContact = 0;
    jointContact = 0;
    sensors = nullptr;
    controllers = nullptr;
    broadPhase = nullptr;
    owner = simulator;
    for (RbVector& a : scaledAxes) a = RbVector{};
    centre = RbVector{};
    worldMin = worldMax = RbVector{};
    boundsKept = 0;
    smoothedMotion = RbVector{};
    leaningHead = leaningTail = nullptr;
    leaningCount = 0;
    insertionMark = 0;
    insertionHint = nullptr;
    inAxes = 0;
    groupChanged = 0;
    kind = bodyKind;
    transform = RbMatrix{};
    moved = 0;
}

void RbBody::SetCollisionGroup(int value) {
    // Out-of-range values and the current group are ignored, so no needless re-check is queued.
    if (value < 0 || value > 63 || value == group) return;
    group = value;
    // The broad phase is told only when the body is already registered there; otherwise it sees
    // the new group when the body is added.
    if (broadPhase && owner) RbWorld::Of(owner)->GetBroadPhase().MarkGroupChanged(this);
}

RbGeometry* RbBody::NextGeometry() {
    // Steps the cursor set by FirstGeometry. At the end it returns null and keeps returning null
    // until FirstGeometry is called again.
    RbGeometry* g = cursor;
    if (g) cursor = g->next;
    return g;
}

RbGeometry* RbBody::AllocGeometry() {
    // Terrain bodies take no shapes, and a body with no simulator has no pool to draw from.
    if (!owner || kind == RbKindTerrain) return nullptr;
    RbGeometry* g = RbWorld::Of(owner)->GeometryPool().TakeFresh();
    if (!g) {
        RbWorld::Of(owner)->Logf(1, "Run out of Geometries. Increase 'geometriesCount'.\n");
        return nullptr;
    }
    g->SetDefaults();
    g->body = this;
    // Shapes are appended, so iteration follows the order in which they were attached.
    RbListAppend<RbGeometry, &RbGeometry::next, &RbGeometry::prev>(firstGeometry, lastGeometry, g);
    ++geometryCount;
    // The first shape of an active body that is not yet in the broad phase enters it here with no
    // insertion hint. Inactive bodies are added by SetActiveInternal instead.
    if (active && !broadPhase) RbWorld::Of(owner)->GetBroadPhase().AddBody(this, nullptr);
    return g;
}

RbSensor* RbBody::AllocSensor() {
    if (!owner || kind == RbKindTerrain) return nullptr;
    RbSensor* s = RbWorld::Of(owner)->SensorPool().TakeFresh();
    if (!s) {
        RbWorld::Of(owner)->Logf(1, "Run out of Sensors. Increase 'sensorsCount'.\n");
        return nullptr;
    }
    s->body = this;
    // Walks to the tail so that sensors stay in the order they were attached. Sensors do not put
    // the body into the broad phase.
    RbSensor** tail = &sensors;
    while (*tail) tail = &(*tail)->next;
    *tail = s;
    return s;
}

RbController* RbBody::AllocController(RbControllerCallback* callback, int period) {
    // Controllers run at the end of a rigid body's integration; an animated body
    // is never integrated, so it takes none.
    if (!owner || !rigid) return nullptr;
    // The world appends the controller to this body's list, sets its period and may fail when its
    // pool is empty.
    RbController* c = RbWorld::Of(owner)->AppendController(controllers, period);
    if (!c) return nullptr;
    c->callback = callback;
    c->body = this;
    return c;
}

void RbBody::ComputeBounds() {
    // Clearing boundsKept makes the next UpdateWorldBounds recompute even when the transform has
    // not changed.
    boundsKept = 0;
    RbVector minimum = RbVec(1000000.0f, 1000000.0f, 1000000.0f);
    RbVector maximum = RbVec(-1000000.0f, -1000000.0f, -1000000.0f);
    // A lone box with no sensors is used as the bounding shape directly, keeping its rotation and
    // so a tighter fit than an axis-aligned box around it.
    bool singleBox = geometryCount == 1 && firstGeometry && firstGeometry->type == RbGeomBox && !sensors;
    if (singleBox) {
        // The one box is its own tight, oriented bounding shape.
        const RbGeometry& box = *firstGeometry;
        for (int i = 0; i < 4; ++i) bounds.params[i] = box.params[i];
        bounds.localTransform = box.localTransform;
        bounds.radius = box.radius;
        bounds.radius2 = box.radius2;
        bounds.type = RbGeomBox;
        bounds.material = box.material;
        bounds.pieceInertia = box.pieceInertia;
        bounds.breakDirection = box.breakDirection;
        bounds.pieceMass = box.pieceMass;
        bounds.breakThreshold = box.breakThreshold;
        bounds.breakShare = box.breakShare;
        bounds.breakMode = box.breakMode;
        // Each scaled axis is a local axis times its half size; UpdateWorldBounds rotates these
        // three vectors into world space.
        for (int k = 0; k < 3; ++k) scaledAxes[k] = RbRow(bounds.localTransform, k) * bounds.params[k];
        centre = RbPosition(bounds.localTransform);
        return;
    }
    for (RbGeometry* g = firstGeometry; g; g = g->next) {
        RbVector lo = RbVec(1000000.0f, 1000000.0f, 1000000.0f);
        RbVector hi = RbVec(-1000000.0f, -1000000.0f, -1000000.0f);
        g->GetLocalBounds(lo, hi);
        for (int k = 0; k < 3; ++k) {
            if (RbComp(lo, k) < RbComp(minimum, k)) RbSetComp(minimum, k, RbComp(lo, k));
            if (RbComp(hi, k) > RbComp(maximum, k)) RbSetComp(maximum, k, RbComp(hi, k));
        }
    }
    // Both ends of each sensor segment are included, so a ray reaching beyond the shapes still
    // finds contacts. Example: a sphere of radius 1 at the origin and a segment (0,-3,0) give min
    // (-1,-3,-1) and max (1,1,1).
    for (RbSensor* s = sensors; s; s = s->next) {
        RbVector ends[2] = {s->origin, s->origin + s->segment};
        for (const RbVector& e : ends) {
            for (int k = 0; k < 3; ++k) {
                if (RbComp(e, k) < RbComp(minimum, k)) RbSetComp(minimum, k, RbComp(e, k));
                if (RbComp(e, k) > RbComp(maximum, k)) RbSetComp(maximum, k, RbComp(e, k));
            }
        }
    }
    // Only x is checked: anything that contributes sets all three axes, so an unchanged x means
    // nothing contributed.
    if (minimum.x > maximum.x) {
        // No shape and no sensor: an empty box at the origin.
        minimum = maximum = RbVector{};
    }
    // Continuing the sphere and sensor example: half = (1,2,1), middle = (0,-1,0), radius =
    // sqrt(6).
    RbVector half = (maximum - minimum) * 0.5f;
    RbVector middle = minimum + half;
    bounds.type = RbGeomBox;
    bounds.params[0] = half.x;
    bounds.params[1] = half.y;
    bounds.params[2] = half.z;
    bounds.params[3] = 0.0f;
    bounds.radius = RbLength(half);
    bounds.localTransform = RbMatrix{};
    RbSetRow(bounds.localTransform, 3, middle);
    for (int k = 0; k < 3; ++k) scaledAxes[k] = RbRow(bounds.localTransform, k) * bounds.params[k];
    centre = middle;
}

void RbBody::UpdateWorldBounds() {
    // Needs scaledAxes and centre from an earlier ComputeBounds.
    if (geometryCount == 0) return;
    // The comparison is bytewise, so any change in the transform's bits, even from 0 to -0, forces
    // a recompute.
    if (boundsKept && std::memcmp(&boundsTransform, &transform, sizeof(RbMatrix)) == 0) return;
    boundsTransform = transform;
    boundsKept = 1;
    RbVector oldMin = worldMin, oldMax = worldMax;
    RbVector axes[3];
    for (int k = 0; k < 3; ++k) axes[k] = RbRotate(transform, scaledAxes[k]);
    RbVector c = RbTransformPoint(transform, centre);
    for (int k = 0; k < 3; ++k) {
        // Projects the rotated box onto world axis k. With identity rotation and half sizes 1, 2,
        // 3 the extents are 1, 2, 3 around the transformed centre.
        float extent = std::fabs(RbComp(axes[0], k)) + std::fabs(RbComp(axes[1], k)) + std::fabs(RbComp(axes[2], k));
        RbSetComp(worldMin, k, RbComp(c, k) - extent);
        RbSetComp(worldMax, k, RbComp(c, k) + extent);
    }
    // The broad phase is told only when a world bound actually changed, so a body that rotated in
    // place and kept the same box triggers no re-sort.
    if (owner && (std::memcmp(&oldMin, &worldMin, sizeof(RbVector)) != 0 ||
                  std::memcmp(&oldMax, &worldMax, sizeof(RbVector)) != 0))
        RbWorld::Of(owner)->GetBroadPhase().MarkBoundsMoved();
}

void RbBody::SetActiveInternal(bool makeActive, RbBody* hint) {
    // Terrain, unowned bodies and bodies not taken from the pool are ignored, and asking for the
    // current state does nothing.
    if (!owner || kind == RbKindTerrain || !inUse) return;
    if ((active != 0) == makeActive) return;
    // The world is told before the flag changes, so it still sees the previous state.
    RbWorld::Of(owner)->OnBodyActivity(this, makeActive);
    if (!makeActive) {
        if (broadPhase) RbWorld::Of(owner)->GetBroadPhase().RemoveBody(this);
        active = 0;
    } else {
        active = 1;
        // A body without shapes is left out of the broad phase; AllocGeometry adds it when its
        // first shape arrives.
        if (geometryCount >= 1) RbWorld::Of(owner)->GetBroadPhase().AddBody(this, hint);
    }
}

void RbBody::ResetSensors() {
    // Clears every sensor's hit depth.
    for (RbSensor* s = sensors; s; s = s->next) s->hitDepth = 0.0f;
}

void RbBody::ReleaseAttachments() {
    RbWorld* sim = RbWorld::Of(owner);
    // next is read before each sensor's link is cleared and the sensor is given back.
    for (RbSensor* s = sensors; s;) {
        RbSensor* next = s->next;
        s->next = nullptr;
        s->body = nullptr;
        sim->SensorPool().Give(s);
        s = next;
    }
    sensors = nullptr;
    // The body leaves the broad phase before its shapes go back to the pool.
    if (broadPhase) sim->GetBroadPhase().RemoveBody(this);
    // Each shape gives up its hull share so the hull's user count falls with it.
    for (RbGeometry* g = firstGeometry; g;) {
        RbGeometry* next = g->next;
        g->next = g->prev = nullptr;
        g->body = nullptr;
        g->DropHull();
        sim->GeometryPool().Give(g);
        g = next;
    }
    firstGeometry = lastGeometry = nullptr;
    geometryCount = 0;
    cursor = nullptr;
    while (joints) sim->FreeJoint(joints);
    while (leaningHead) leaningHead->Release();
}

void RbBody::LeaveConstraintSet() {
    RbConstraintSet* set = constraintSet;
    if (!set) return;
    set->UnlinkBody(this);
    // A pooled set left without bodies goes back to its pool.
    if (owner) RbWorld::Of(owner)->ReleaseSetIfEmpty(set);
}

bool RbBody::ShareJoint(const RbBody* other) const {
    if (!other) return false;
    // A joint sits on two bodies' lists at once, so the walk follows nextOfA or nextOfB depending
    // on which end of the joint this body is.
    for (const RbJoint* j = joints; j;) {
        if (j->bodyA == other || j->bodyB == other) return true;
        j = (j->bodyA == this) ? j->nextOfA : j->nextOfB;
    }
    return false;
}

// ---------------------------------------------------------------- animated body

void RbAnimatedBody::SetPosition(const RbVector& position) {
    // The world bounds are refreshed at once, and moved flags the body for the next Advance.
    if (!RbIsFinite(position)) return;
    RbSetRow(transform, 3, position);
    UpdateWorldBounds();
    moved = 1;
}

void RbAnimatedBody::SetRotation(const RbQuaternion& rotation) {
    if (!RbIsFinite(rotation)) return;
    // The quaternion is normalised before the rotation rows are rebuilt.
    RbQuaternionToRows(RbNormalizeQuaternion(rotation), transform);
    moved = 1;
}

// ---------------------------------------------------------------- rigid body

void RbRigidBody::InitRigid(RbSimulator* simulator, int32_t bodyKind, int32_t bodyIndex) {
    // The value reset below wipes every field, so the pool link, list links and in-use flag are
    // saved and restored around it.
    RbRigidBody* keepPoolNext = poolNext;
    bool keepInUse = inUse;
    RbBody* keepNext = listNext;
    RbBody* keepPrev = listPrev;
    *this = RbRigidBody{};
    poolNext = keepPoolNext;
    inUse = keepInUse;
    listNext = keepNext;
    listPrev = keepPrev;
    InitHeader(simulator, bodyKind, bodyIndex);
    particle = bodyKind == RbKindParticle ? 1 : 0;
    // The snapshot records the freshly reset state, and gravity force is set from the default
    // mass.
    TakeWakeSnapshot();
    RefreshGravityForce();
}

void RbRigidBody::RefreshGravityForce() {
    // Gravity is cached as a force (gravity times mass), and it is zero while the body is resting,
    // immovable, without a simulator or with gravity turned off.
    if (gravityOn && restStatus == 0 && !immovable && owner)
        gravityForce = owner->GetGravity() * mass;
    else
        gravityForce = RbVector{};
}

// Rotates the body-space inverse inertia into world axes as Rᵀ·I⁻¹·R, with R the rotation rows of
// the transform.
static RbMatrix3 WorldInverseInertia(const RbMatrix& transform, const RbMatrix3& inverseBody) {
    RbMatrix3 r = RbRotationOf(transform);
    return RbMul(RbTranspose(r), RbMul(inverseBody, r));
}

void RbRigidBody::SetMass(float value) {
    // Written so that NaN fails the first test and infinity the second; zero and negative masses
    // also make the body immovable. SetMass(4) gives inverseMass 0.25.
    if (!(value > 0.0f) || !std::isfinite(value)) {
        immovable = 1;
        mass = 0.0f;
        inverseMass = 0.0f;
    } else {
        immovable = 0;
        mass = value;
        inverseMass = 1.0f / value;
    }
    // The rotation state is rebuilt so the world inverse inertia follows the immovable flag, and
    // gravity force follows the new mass.
    UpdateDerivedState();
    RefreshGravityForce();
}

void RbRigidBody::SetBodyInertia(const RbVector& diagonal) {
    if (!RbIsFinite(diagonal)) return;
    bodyInertia = RbMatrix3{{RbVec(diagonal.x, 0, 0), RbVec(0, diagonal.y, 0), RbVec(0, 0, diagonal.z)}};
    RbMatrix3 inverse;
    // When the diagonal cannot be inverted, for example with a zero entry, the earlier inverse is
    // kept while bodyInertia takes the new values.
    if (RbInvert3(bodyInertia, inverse)) inverseBodyInertia = inverse;
    UpdateDerivedState();
}

void RbRigidBody::SetPosition(const RbVector& position) {
    if (!RbIsFinite(position)) return;
    RbSetRow(transform, 3, position);
    // Wakes only this body, not the rest of its constraint set.
    WakeUp();
}

void RbRigidBody::SetRotation(const RbQuaternion& rotation) {
    if (!RbIsFinite(rotation)) return;
    orientation = RbNormalizeQuaternion(rotation);
    RbQuaternionToRows(orientation, transform);
    // Rebuilds the rotation rows, world inverse inertia and angular velocity for the new
    // orientation before waking.
    UpdateDerivedState();
    WakeUp();
}

void RbRigidBody::SetVelocity(const RbVector& value) {
    if (!RbIsFinite(value)) return;
    velocity = value;
    // Every body in the constraint set is woken, since a velocity change affects all bodies linked
    // to this one.
    WakeUpConstraintSet();
}

void RbRigidBody::SetAngularMomentum(const RbVector& value) {
    if (!RbIsFinite(value)) return;
    SetAngularMomentumState(value);
    WakeUpConstraintSet();
}

void RbRigidBody::SetAngularMomentumAlone(const RbVector& value) {
    if (!RbIsFinite(value)) return;
    // Same as SetAngularMomentum but wakes only this body.
    SetAngularMomentumState(value);
    WakeUp();
}

RbVector RbBody::GetVelocityAtPoint(const RbVector& offset) const {
    // The rigid flag marks the body as an RbRigidBody, which makes the cast below valid.
    if (!rigid) return RbVector{};
    const RbRigidBody* body = static_cast<const RbRigidBody*>(this);
    return body->velocity + RbCross(body->angularVelocity, offset);
}

void RbRigidBody::SetForceAtPoint(const RbVector& force, const RbVector& point) {
    if (!RbIsFinite(force) || !RbIsFinite(point)) return;
    // Replaces rather than adds to the previous user force and torque. A force (0,10,0) applied 1
    // unit along +x from the centre gives torque (0,0,10).
    userForce = force;
    userTorque = RbCross(point - GetPosition(), force);
    // Near-zero forces leave a resting body asleep.
    if (AnyComponentAtLeast(force, 1e-6f)) WakeUp();
}

void RbRigidBody::SetTorque(const RbVector& torque) {
    if (!RbIsFinite(torque)) return;
    userTorque = torque;
    if (AnyComponentAtLeast(torque, 1e-6f)) WakeUp();
}

void RbRigidBody::ApplyImpulse(const RbVector& impulse) {
    if (!RbIsFinite(impulse)) return;
    // An immovable body has inverse mass zero, so its velocity does not change, but its set is
    // still woken.
    velocity += impulse * inverseMass;
    WakeUpConstraintSet();
}

void RbRigidBody::ApplyImpulseAtPoint(const RbVector& impulse, const RbVector& point) {
    if (!RbIsFinite(impulse) || !RbIsFinite(point)) return;
    velocity += impulse * inverseMass;
    // The torque impulse is taken about the current position and fed through
    // SetAngularMomentumState so the angular velocity and quaternion rate follow.
    SetAngularMomentumState(angularMomentum + RbCross(point - GetPosition(), impulse));
    WakeUp();
}

void RbRigidBody::ApplyImpulseAtOffset(const RbVector& impulse, const RbVector& offset) {
    // Takes the offset directly, checks no input and wakes nothing.
    velocity += impulse * inverseMass;
    SetAngularMomentumState(angularMomentum + RbCross(offset, impulse));
}

void RbRigidBody::EnableGravity(bool enable) {
    gravityOn = enable ? 1 : 0;
    RefreshGravityForce();
}

void RbRigidBody::TakeWakeSnapshot() {
    // The snapshot records the pose and velocities at the moment of waking, and stepsSinceSnapshot
    // counts the steps taken since.
    snapshotPosition = GetPosition();
    snapshotOrientation = orientation;
    snapshotVelocity = velocity;
    snapshotAngularVelocity = angularVelocity;
    stepsSinceSnapshot = 0;
}

void RbRigidBody::WakeUp() {
    bool wasResting = restStatus != 0;
    restStatus = 0;
    idleCounter = 0;
    TakeWakeSnapshot();
    // Gravity is refreshed only when the body was resting, because RefreshGravityForce zeroes it
    // while restStatus is set.
    if (wasResting) RefreshGravityForce();
}

void RbRigidBody::WakeUpConstraintSet() {
    if (!constraintSet) {
        WakeUp();
        return;
    }
    // Every rigid member of the set is woken, this body included when it is listed; animated
    // members are skipped.
    for (RbBody* b = constraintSet->firstBody; b; b = b->setNext) {
        if (b->rigid) static_cast<RbRigidBody*>(b)->WakeUp();
    }
}

void RbRigidBody::SetResting() {
    // restStatus is set first so that RefreshGravityForce then zeroes the gravity force.
    restStatus = 1;
    ClearMotion();
    RefreshGravityForce();
}

void RbRigidBody::ClearMotion() {
    velocity = RbVector{};
    angularVelocity = RbVector{};
    quaternionRate = RbQuaternion{0.0f, 0.0f, 0.0f, 0.0f};
    angularSpeed = 0.0f;
    angularMomentum = RbVector{};
    for (int i = 0; i < 10; ++i) {
        rest.linearHistory[i] = RbVector{};
        rest.angularHistory[i] = RbVector{};
    }
}

void RbRigidBody::SetAngularMomentumState(const RbVector& value) {
    angularMomentum = value;
    // Uses the current world inverse inertia, so the orientation must already be up to date.
    angularVelocity = RbMul(worldInverseInertia, angularMomentum);
    quaternionRate = RbQuaternionRate(angularVelocity, orientation);
}

// Squared speeds are summed against 1: v = (0.6,0,0) and w = (0.8,0,0) give 0.36 + 0.64 = 1, which
// counts as moving.
bool RbRigidBody::IsMoving() const { return RbLengthSq(velocity) + RbLengthSq(angularVelocity) >= 1.0f; }

bool RbRigidBody::RestingStep() {
    if (IsMoving()) {
        WakeUp();
        return false;
    }
    ClearMotion();
    // Controllers still run while the body rests, so their countdowns advance and a force they set
    // can wake the body in BeginStep.
    RunControllers();
    return true;
}

void RbRigidBody::IdleStep() {
    // Slow bodies count as idle at once; faster ones are judged by their average motion over the
    // last ten steps.
    if (RbLengthSq(velocity) < 1.0f && RbLengthSq(angularVelocity) < 1.0f) {
        ++idleCounter;
    } else {
        RbVector m;
        for (int i = 0; i < 10; ++i) m += rest.linearHistory[i];
        m = m * 0.1f;
        RbVector g = RbWorld::Of(owner)->GetGravityDirection();
        float down = RbDot(m, g);
        // Only motion along gravity is removed, so settling downward does not reset the counter
        // while upward motion still does. Mean (1,-1,0) with gravity (0,-1,0): down = 1, m =
        // (1,0,0), |m|² = 1 ≤ 2.
        if (down > 0.0f) m -= g * down;
        if (RbLengthSq(m) > 2.0f) {
            idleCounter = 0;
            return;
        }
        RbVector a;
        for (int i = 0; i < 10; ++i) a += rest.angularHistory[i];
        a = a * 0.1f;
        if (RbLengthSq(a) > 1.0f) {
            idleCounter = 0;
            return;
        }
        ++idleCounter;
    }
    // Resting needs more than 10 idle steps, a stack node and held supports. SupportTest returning
    // 3 rests at once; 2 waits until the counter passes 100.
    if (idleCounter > 10 && stackNode && SupportsHeld()) {
        // Three supports around the load line rest at once; a body balanced on an
        // edge must stay quiet much longer.
        int kind = SupportTest();
        if (kind == 3 || (kind == 2 && idleCounter > 100)) SetResting();
    }
}

void RbRigidBody::BeginStep(float step) {
    ++stepsSinceSnapshot;
    // held is cleared here; a rest row may set it again before Integrate reads it.
    held = 0;
    if (restStatus == 1) {
        // A controller force on a resting body wakes it. RestingStep can also wake it, in which
        // case the body is integrated this step.
        if (AnyComponentAtLeast(controllerForce, 1e-6f) || AnyComponentAtLeast(controllerTorque, 1e-6f)) WakeUp();
        if (restStatus == 1 && RestingStep()) return;
    }
    // stepForce is added to rather than reset here, so whatever was put into it before this call
    // is part of the step's force.
    stepForce += userForce + gravityForce + controllerForce;
    acceleration = stepForce * inverseMass;
    // Damping scales the new velocity. For step 0.1, m = 1, force (0,-10,0) and zero damping,
    // velocity goes from 0 to (0,-1,0).
    velocity = (velocity + acceleration * step) * (1.0f - linearDamping);
    stepTorque += userTorque + controllerTorque;
    BeginRotationStep(stepTorque, step);
}

void RbRigidBody::BeginRotationStep(const RbVector& torque, float step) {
    // Midpoint rule: orientation and momentum are estimated half a step ahead, and the angular
    // velocity found there drives the whole step's rotation.
    angularMomentum = angularMomentum * (1.0f - angularDamping);
    float halfStep = step / 2.0f;
    RbQuaternion mid{orientation.x + halfStep * quaternionRate.x, orientation.y + halfStep * quaternionRate.y,
                     orientation.z + halfStep * quaternionRate.z, orientation.w + halfStep * quaternionRate.w};
    mid = RbNormalizeQuaternion(mid);
    RbVector midMomentum = angularMomentum + torque * halfStep;
    RbMatrix rows;
    RbQuaternionToRows(mid, rows);
    // An immovable body uses a zero inverse inertia, so its angular velocity stays zero whatever
    // the torque.
    RbMatrix3 inverse = immovable ? RbZero3() : inverseBodyInertia;
    RbVector midOmega = RbMul(WorldInverseInertia(rows, inverse), midMomentum);
    quaternionRate = RbQuaternionRate(midOmega, mid);
    angularMomentum = angularMomentum + torque * step;
    angularVelocity = midOmega;
}

void RbRigidBody::UpdateDerivedState() {
    // Orientation is renormalised each time so that drift from the additive quaternion update does
    // not build up; everything else is rederived from it.
    orientation = RbNormalizeQuaternion(orientation);
    RbQuaternionToRows(orientation, transform);
    worldInverseInertia = WorldInverseInertia(transform, immovable ? RbZero3() : inverseBodyInertia);
    angularVelocity = RbMul(worldInverseInertia, angularMomentum);
    quaternionRate = RbQuaternionRate(angularVelocity, orientation);
    angularSpeed = RbLength(angularVelocity);
}

void RbRigidBody::Integrate(float step) {
    RbVector position = GetPosition();
    // The half-step acceleration term carries a body on along what the step's
    // force did to it; a body a rest row just stopped at its support would sink by
    // it every step (half g h^2, 1.4 mm at 60 Hz), and its rows' correction only
    // stops that at 2.7 mm below their allowed depth: a resting box sat 12.9 mm
    // deep where its rows allow 9.8. The part pressing into the support is left out.
    RbVector carried = acceleration;
    if (held) {
        // into is negative when the acceleration points into the surface. With acceleration
        // (0,-9.8,0) and normal (0,1,0), into = -9.8 and carried becomes zero.
        float into = RbDot(carried, heldNormal);
        if (into < 0.0f) carried -= heldNormal * into;
        held = 0;
    }
    RbVector next = position + velocity * step + carried * (0.5f * step * step);
    // Exponential average of the per-step displacement, weighting the new step at 0.3.
    smoothedMotion = (next - position) * 0.3f + smoothedMotion * 0.7f;
    RbSetRow(transform, 3, next);
    // Refreshes angular velocity and quaternion rate from the end-of-step momentum before the
    // orientation is advanced by a full step.
    SetAngularMomentumState(angularMomentum);
    orientation = RbQuaternion{orientation.x + step * quaternionRate.x, orientation.y + step * quaternionRate.y,
                               orientation.z + step * quaternionRate.z, orientation.w + step * quaternionRate.w};
    UpdateDerivedState();
    RunControllers();
    if (sensors) ResetSensors();
    // The history is a ring indexed by the world's advance counter; a negative remainder is
    // wrapped, so a counter of -3 uses slot 7.
    int slot = owner->GetAdvanceCounter() % 10;
    if (slot < 0) slot += 10;
    rest.linearHistory[slot] = velocity;
    rest.angularHistory[slot] = angularVelocity;
}

void RbRigidBody::RunControllers() {
    // Gravity is refreshed first so that rest-state changes made during the step show in the next
    // step's force.
    RefreshGravityForce();
    controllerForce = RbVector{};
    controllerTorque = RbVector{};
    float step = owner ? owner->GetStepLength() : 0.0f;
    // next is read before the callback runs. The countdown gives one callback every period + 1
    // calls: period 0 fires every step, period 2 on every third.
    for (RbController* c = controllers; c;) {
        RbController* next = c->next;
        if (c->countdown != 0) {
            --c->countdown;
        } else {
            if (c->callback) c->callback->OnControllerStep(c, step);
            c->countdown = c->period;
        }
        controllerForce += c->force;
        controllerTorque += c->torque;
        c = next;
    }
}

void RbRigidBody::Release() {
    ReleaseAttachments();
    RbWorld* sim = RbWorld::Of(owner);
    for (RbController* c = controllers; c;) {
        RbController* next = c->next;
        c->next = c->prev = nullptr;
        c->body = nullptr;
        c->callback = nullptr;
        sim->ControllerPool().Give(c);
        c = next;
    }
    controllers = nullptr;
    LeaveConstraintSet();
    ReleaseStackNode();
    // Rest contacts go last, after the stack node has been released.
    for (RbRestContact& record : rest.contacts) record.Release();
}
