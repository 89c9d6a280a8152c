// Joints and constraint sets: construction, the per-step frames, anchors and
// rows of each joint, damping, joint controllers and the joint stage.

#include "Physics/RbWorld.h"

#include <initializer_list>

namespace {

const float kPi = 3.14159265f;

// Builds a 3x3 rotation from a quaternion by filling a full RbMatrix with its rows and taking that
// matrix's rotation part.
RbMatrix3 Rotation3(const RbQuaternion& q) {
    RbMatrix m;
    RbQuaternionToRows(q, m);
    return RbRotationOf(m);
}

// Quaternion for a turn of angle radians about axis: the half-angle sine scales the axis and the
// half-angle cosine is w, then the result is normalized so a non-unit axis still gives a unit
// quaternion; e.g. angle pi about (0,1,0) gives (0,1,0,0) up to rounding.
RbQuaternion AxisRotation(const RbVector& axis, float angle) {
    float s = std::sin(angle * 0.5f);
    return RbNormalizeQuaternion(RbQuaternion{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)});
}

// Angle between two unit vectors, 0 and pi snapped within 1e-6.
float UnitAngle(float d) {
    // Near ±1 acos is steep, and rounding can push d past the ends, so both ends are snapped; any
    // other d is clamped into [-1,1] so acos never gets an out-of-range input.
    if (std::fabs(d - 1.0f) < 1e-6f) return 0.0f;
    if (std::fabs(d + 1.0f) < 1e-6f) return kPi;
    return std::acos(d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d));
}

// Starts a solver row of the given type on both of the joint's bodies; callers fill in the
// geometry and call Prepare before pushing it.
RbContact JointRow(RbRowType type, RbJoint* joint) {
    RbContact row;
    row.type = type;
    row.bodyA = joint->bodyA;
    row.bodyB = joint->bodyB;
    return row;
}

// Body joint lists are shared: each joint continues through nextOfA or nextOfB depending on which
// side the body is on, so link always addresses the slot that points at the current joint. A null
// body (a world-anchored B) is skipped; a joint not found leaves the list unchanged.
void RemoveFromBody(RbBody* body, RbJoint* joint) {
    if (!body) return;
    RbJoint** link = &body->joints;
    while (*link) {
        RbJoint* j = *link;
        RbJoint** next = (j->bodyA == body) ? &j->nextOfA : &j->nextOfB;
        if (j == joint) {
            *link = *next;
            *next = nullptr;
            return;
        }
        link = next;
    }
}

// A running motor keeps its set awake: the rest-pose test would otherwise put a
// wheel turning steadily below its turning-rate limit to sleep, and a resting set
// is never solved again, so the motor could not restart it.
bool DrivesAMotor(const RbConstraintSet* set) {
    // Only enabled joints of types 2 and 3 with a target speed of at least 1e-6 in magnitude
    // count; limits and maxEffort play no part.
    for (const RbJoint* j = set->joints; j; j = j->nextInSet)
        if (j->enabled && (j->jointType == 2 || j->jointType == 3) && std::fabs(j->motor.targetSpeed) >= 1e-6f)
            return true;
    return false;
}

// Patches the set's head when the joint was first, then clears the joint's links and set pointer
// so AddJoint will accept it again; a joint with no set is left alone.
void UnchainFromSet(RbJoint* joint) {
    RbConstraintSet* set = joint->set;
    if (!set) return;
    if (joint->prevInSet)
        joint->prevInSet->nextInSet = joint->nextInSet;
    else if (set->joints == joint)
        set->joints = joint->nextInSet;
    if (joint->nextInSet) joint->nextInSet->prevInSet = joint->prevInSet;
    joint->nextInSet = joint->prevInSet = nullptr;
    joint->set = nullptr;
}

} // namespace

// ---------------------------------------------------------------- construction

void RbJoint::SetFrames(const RbMatrix& inA, const RbMatrix& inB) {
    frameA = inA;
    frameB = inB;
}

// Accepts 0 to 2 anchor pairs. It rejects other counts, null arrays when count is positive and any
// non-finite point, and because every check runs before any write, a rejected call leaves the old
// anchors and count intact. Only local points are stored; UpdateAnchors fills the world points
// each step.
bool RbJoint::SetAnchors(int count, const RbVector* onA, const RbVector* onB) {
    if (count < 0 || count > 2 || (count > 0 && (!onA || !onB))) return false;
    for (int i = 0; i < count; ++i) {
        if (!RbIsFinite(onA[i]) || !RbIsFinite(onB[i])) return false;
    }
    anchorCount = count;
    for (int i = 0; i < count; ++i) {
        anchorsA[i].local = onA[i];
        anchorsB[i].local = onB[i];
    }
    return true;
}

// Clearing active makes AddLimitRows decide afresh whether the limit is hit; lower is not checked
// against upper.
void RbJoint::SetLimit(bool enable, float lower, float upper) {
    limit.enabled = enable ? 1 : 0;
    limit.lower = lower;
    limit.upper = upper;
    limit.active = 0;
}

// The twist limit is symmetric: the half width is kept in lower, and AddLimitRows allows twist in
// [-halfWidth, halfWidth].
void RbJoint::SetTwistLimit(bool enable, float halfWidth) {
    twistLimit.enabled = enable ? 1 : 0;
    twistLimit.lower = halfWidth;
    twistLimit.active = 0;
}

// AddMotorRow passes targetSpeed as the row's normalSpeed and maxEffort as its depth.
void RbJoint::SetMotor(float targetSpeed, float maxEffort) {
    motor.targetSpeed = targetSpeed;
    motor.maxEffort = maxEffort;
}

// Refused during a step, for a missing or unused A, for A equal to B, and for an unused or terrain
// B. A null B anchors the joint to the world, so its frame and anchors are then read as
// world-space values. If the pool is exhausted, a message is logged and null returned.
RbJoint* RbWorld::NewJoint(RbRigidBody* a, RbBody* b) {
    if (m_inStep || !a || !a->inUse || a == b || (b && !b->inUse) || (b && b->kind == RbKindTerrain)) return nullptr;
    RbJoint* joint = m_jointPool.TakeFresh();
    if (!joint) {
        Logf(1, "Run out of Joints. Increase 'jointsCount'.\n");
        return nullptr;
    }
    joint->bodyA = a;
    joint->bodyB = b;
    joint->iterations = -1; // no request: the solver's default
    // Each limit points back to its joint.
    joint->limit.owner = joint;
    joint->twistLimit.owner = joint;
    // Newest first in each body's list.
    joint->nextOfA = a->joints;
    a->joints = joint;
    if (b) {
        joint->nextOfB = b->joints;
        b->joints = joint;
    }
    return joint;
}

void RbWorld::FreeJoint(RbJoint* joint) {
    // Ignored during a step, for pointers outside the joint pool and for joints already freed. The
    // body lists and the set chain are unlinked before the pool takes the joint back, so no list
    // keeps pointing at the returned slot.
    if (m_inStep || !joint || m_jointPool.IndexOfAddress(joint) < 0 || !joint->inUse) return;
    RemoveFromBody(joint->bodyA, joint);
    RemoveFromBody(joint->bodyB, joint);
    UnchainFromSet(joint);
    // next is read before each controller is cleared and returned to the controller pool.
    for (RbController* c = joint->controllers; c;) {
        RbController* next = c->next;
        c->next = c->prev = nullptr;
        c->joint = nullptr;
        c->callback = nullptr;
        m_controllerPool.Give(c);
        c = next;
    }
    joint->controllers = nullptr;
    joint->bodyA = nullptr;
    joint->bodyB = nullptr;
    m_jointPool.Give(joint);
}

// The controller's countdown and period follow AppendController; RunControllers calls the callback
// and applies the controller's force and torque each step.
RbController* RbWorld::AttachJointController(RbJoint* joint, RbControllerCallback* callback, int period) {
    if (m_inStep || !joint || !joint->inUse) return nullptr;
    RbController* c = AppendController(joint->controllers, period);
    if (!c) return nullptr;
    c->jointCallback = callback;
    c->joint = joint;
    return c;
}

// period is clamped to 0 or more, and countdown starts at period, so period 2 fires on the third
// step and then on every third; period 0 fires every step. New controllers go at the tail, so they
// run in attachment order.
RbController* RbWorld::AppendController(RbController*& list, int period) {
    RbController* c = m_controllerPool.TakeFresh();
    if (!c) return nullptr;
    c->period = period > 0 ? period : 0;
    c->countdown = c->period;
    RbController* last = list;
    while (last && last->next) last = last->next;
    c->prev = last;
    if (last)
        last->next = c;
    else
        list = c;
    return c;
}

// New sets go at the tail of the world's set list, the order in which the joint stages walk them.
RbConstraintSet* RbWorld::NewConstraintSet() {
    if (m_inStep) return nullptr;
    RbConstraintSet* set = m_setPool.TakeFresh();
    if (!set) {
        Logf(1, "Run out of ConstraintSets. Increase 'constraintSetsCount'.\n");
        return nullptr;
    }
    RbListAppend<RbConstraintSet, &RbConstraintSet::next, &RbConstraintSet::prev>(m_setHead, m_setTail, set);
    return set;
}

void RbWorld::FreeConstraintSet(RbConstraintSet* set) {
    // The world's internal island set is never freed here. Joints are unchained and bodies
    // unlinked first, so the joints survive without a set.
    if (m_inStep || !set || set == &m_islandSet || m_setPool.IndexOfAddress(set) < 0 || !set->inUse) return;
    while (RbJoint* j = set->joints) UnchainFromSet(j);
    while (RbBody* b = set->firstBody) set->UnlinkBody(b);
    RbListUnlink<RbConstraintSet, &RbConstraintSet::next, &RbConstraintSet::prev>(m_setHead, m_setTail, set);
    m_setPool.Give(set);
}

// Only sets with no bodies are freed, and any joints still in them are unchained by
// FreeConstraintSet.
void RbWorld::ReleaseSetIfEmpty(RbConstraintSet* set) {
    if (set && set != &m_islandSet && set->bodyCount == 0) FreeConstraintSet(set);
}

bool RbConstraintSet::AddJoint(RbJoint* joint) {
    // Fails for a joint already in any set, this one included, or while A's world is stepping.
    if (!joint || !joint->inUse || joint->set || (joint->bodyA && joint->bodyA->owner->IsStepping())) return false;
    // Chained at the end, so joints are prepared in the order they were added.
    RbJoint* last = joints;
    while (last && last->nextInSet) last = last->nextInSet;
    joint->prevInSet = last;
    joint->nextInSet = nullptr;
    if (last)
        last->nextInSet = joint;
    else
        joints = joint;
    joint->set = this;
    return true;
}

// A body already in this set succeeds without change, and a body in another set is refused, so
// each body is in at most one set. Terrain and bodies without an owner world are refused.
bool RbConstraintSet::AddBody(RbBody* body) {
    if (!body || !body->inUse || body->kind == RbKindTerrain || !body->owner || body->owner->IsStepping()) return false;
    if (body->constraintSet == this) return true;
    if (body->constraintSet) return false;
    LinkBody(body);
    return true;
}

// ---------------------------------------------------------------- per-step work

void RbJoint::UpdateWorldFrames() {
    // Without B, frameB already is the world frame. limit.axis is the normalized sum of both
    // frames' row 1, so it lies midway between them when they drift apart.
    worldFrameA = RbCompose(frameA, bodyA->transform);
    worldFrameB = bodyB ? RbCompose(frameB, bodyB->transform) : frameB;
    limit.axis = RbNormalize(RbRow(worldFrameA, 1) + RbRow(worldFrameB, 1));
    // For types 0 and 2 the angle comes from the two frames' row 0. angle runs over [0, 2pi) and
    // signedAngle from -pi up to pi; e.g. a turn of -30 degrees gives angle 330 degrees and
    // signedAngle -30 degrees.
    if (jointType == 0 || jointType == 2) {
        RbVector xa = RbRow(worldFrameA, 0), xb = RbRow(worldFrameB, 0);
        // w is zeroed so the dot and cross products use directions only.
        xa.w = xb.w = 0.0f;
        float d = RbDot(xa, xb);
        if (std::fabs(d - 1.0f) < 1e-6f) {
            angle = signedAngle = 0.0f;
        } else if (std::fabs(d + 1.0f) < 1e-6f) {
            angle = kPi;
            signedAngle = -kPi;
        } else {
            float a = std::acos(d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d));
            // The angle grows as A turns positively about the axis relative to B,
            // the sense in which the limit and motor rows act.
            RbVector turn = RbNormalize(RbCross(xb, xa));
            if (RbDot(turn, limit.axis) > 0.0f) {
                angle = signedAngle = a;
            } else {
                angle = 2.0f * kPi - a;
                signedAngle = -a;
            }
        }
    } else if (jointType == 3) {
        // For type 3, angle holds a distance: the offset of A's frame origin from B's, measured
        // along B's row 1.
        angle = RbDot(RbRow(worldFrameB, 1), RbPosition(worldFrameA) - RbPosition(worldFrameB));
    }
}

// For a world-anchored joint the B anchor's local point is already its world point.
void RbJoint::UpdateAnchors() {
    for (int i = 0; i < anchorCount; ++i) {
        anchorsA[i].world = RbTransformPoint(bodyA->transform, anchorsA[i].local);
        anchorsB[i].world = bodyB ? RbTransformPoint(bodyB->transform, anchorsB[i].local) : anchorsB[i].local;
    }
}

// Emits one row per anchor pair, then the limit and motor rows, then makes sure the stacks
// touching either body are solved along with this set.
void RbJoint::AddRows(RbWorld* sim) {
    RbVector posA = bodyA->GetPosition();
    bool rigidB = bodyB && bodyB->rigid;
    // posB is zero unless B is rigid, so for a non-rigid or absent B, offsetB is the world point
    // itself.
    RbVector posB = rigidB ? RbPosition(bodyB->transform) : RbVector{};
    RbVector axis = RbRow(worldFrameB, 1);
    axis.w = 0.0f;
    RbVector origin = RbPosition(worldFrameB);
    for (int i = 0; i < anchorCount; ++i) {
        RbVector a = anchorsA[i].world;
        RbVector b = anchorsB[i].world;
        RbContact row = JointRow(PointJoint, this);
        if (jointType == 3) {
            // The anchor is held on the joint axis of frame B.
            b = origin + axis * RbDot(axis, a - origin);
            row.type = LineJoint;
        } else if (jointType != 0 && jointType != 2) {
            continue;
        }
        row.offsetA = a - posA;
        row.offsetB = b - posB;
        // pointA carries the separation A minus B and depth its length, so coinciding anchors give
        // zero depth. pointB holds the line axis for LineJoint rows, otherwise B's world point
        // when B is not rigid, and zero when it is.
        row.pointA = a - b;
        row.pointB = row.type == LineJoint ? axis : (rigidB ? RbVector{} : b);
        row.depth = RbLength(row.pointA);
        row.Prepare(0, 0);
        sim->PushJointRow(row);
    }
    AddLimitRows(sim);
    AddMotorRow(sim);

    // Bodies in a loose list rebuild their rest rows once, with the stepped flag as a once-only
    // guard; any other owning stack is queued once for SolveConstraintSets, which uses it to pull
    // in further sets. queued is set only when Push succeeds.
    for (RbBody* b : {static_cast<RbBody*>(bodyA), bodyB}) {
        RbRigidBody* body = RbRigidOf(b);
        if (!body || !body->stackNode) continue;
        RbStackNode* node = body->stackNode;
        RbStackHeader* owner = node->owner;
        if (owner && owner->isLooseList) {
            if (body->stepped) {
                body->stepped = 0;
                body->BuildRestRows(1);
            }
        } else if (owner && !owner->queued) {
            if (sim->StacksToSolve().Push(owner)) owner->queued = 1;
        }
    }
}

void RbJoint::AddLimitRows(RbWorld* sim) {
    // Both flags are cleared first, so a limit hit last step stays active only while it is still
    // violated.
    limit.active = 0;
    twistLimit.active = 0;
    if ((jointType == 0 || jointType == 2) && limit.enabled) {
        // Type 0 always uses angle in [0, 2pi); type 2 uses it only when lower is positive, and
        // otherwise signedAngle so a range such as [-0.785, 0.785] works. With signedAngle -1.0
        // the error is -0.215 and side is 1; errors are negative below the range and positive
        // above it, and side is 0 at the upper bound.
        float used = (limit.lower > 0.0f || jointType == 0) ? angle : signedAngle;
        float error = 0.0f;
        if (used < limit.lower) {
            limit.side = 1;
            error = used - limit.lower;
        } else if (used > limit.upper) {
            limit.side = 0;
            error = used - limit.upper;
        }
        if (error != 0.0f) {
            limit.active = 1;
            limit.error = error;
            RbContact row = JointRow(AngularLimit, this);
            row.axisB = limit.axis;
            row.depth = error;
            row.Prepare(0, 0);
            sim->PushJointRow(row);
        }
    }
    // The twist is measured after undoing the turn about limit.axis by angle: A's row 2 is rotated
    // back, its angle to B's row 2 is taken, and the sign follows which way it leans about B's row
    // 0.
    if (jointType == 0 && twistLimit.enabled) {
        RbQuaternion undo = AxisRotation(limit.axis, -angle);
        RbMatrix3 m = Rotation3(undo);
        RbVector za = RbRow(worldFrameA, 2), zb = RbRow(worldFrameB, 2), xb = RbRow(worldFrameB, 0);
        za.w = zb.w = xb.w = 0.0f;
        // Rows are the rotated axes, so a vector turns as v.x row0 + v.y row1 + v.z row2.
        RbVector v = m.r[0] * za.x + m.r[1] * za.y + m.r[2] * za.z;
        float twist = UnitAngle(RbDot(v, zb));
        // Signed like the hinge angle: growing as A turns positively about x.
        if (twist != 0.0f && twist != kPi && RbDot(RbNormalize(RbCross(zb, v)), xb) < 0.0f) twist = -twist;
        float h = twistLimit.lower;
        float error = 0.0f;
        if (twist > h)
            error = twist - h;
        else if (twist < -h)
            error = twist + h;
        if (error != 0.0f) {
            twistLimit.active = 1;
            twistLimit.error = error;
            RbContact row = JointRow(FrameAngularLimit, this);
            row.axisA = RbRow(worldFrameA, 0);
            row.axisB = xb;
            row.axisA.w = 0.0f;
            row.depth = error;
            for (int i = 0; i < 3; ++i) row.k[i] = m.r[i];
            row.Prepare(0, 0);
            sim->PushJointRow(row);
        }
    }
    // For type 3, angle is the distance along B's row 1, compared with lower and upper as lengths;
    // e.g. lower -0.5 and angle -0.7 give error -0.2, which then flips n and makes depth 0.2.
    if (jointType == 3 && limit.enabled) {
        float error = 0.0f;
        if (angle < limit.lower) {
            limit.side = 1;
            error = angle - limit.lower;
        } else if (angle > limit.upper) {
            limit.side = 0;
            error = angle - limit.upper;
        }
        if (error != 0.0f) {
            limit.active = 1;
            limit.error = error;
            RbVector n = RbRow(worldFrameB, 1);
            n.w = 0.0f;
            // The row is one-sided along n: a lower limit is the upper limit of -n.
            if (error < 0.0f) {
                n = -n;
                error = -error;
            }
            RbContact row = JointRow(LinearLimit, this);
            row.pointB = n;
            row.depth = error;
            row.offsetA = RbPosition(worldFrameA) - bodyA->GetPosition();
            // Offsets run from each body's position to its frame origin; for a non-rigid or absent
            // B they run from the world origin.
            row.offsetB = RbPosition(worldFrameB) - (bodyB && bodyB->rigid ? RbPosition(bodyB->transform) : RbVector{});
            row.Prepare(0, 0);
            sim->PushJointRow(row);
        }
    }
}

void RbJoint::AddMotorRow(RbWorld* sim) {
    // Only types 2 and 3 drive. With the limit active, the motor is dropped when it would push
    // further into the bound that was hit (side 0 with positive speed, side 1 with negative
    // speed); a motor driving back out still gets its row.
    if (jointType != 2 && jointType != 3) return;
    if (limit.enabled && limit.active &&
        ((limit.side == 0 && motor.targetSpeed > 0.0f) || (limit.side == 1 && motor.targetSpeed < 0.0f)))
        return;
    RbContact row = JointRow(jointType == 2 ? AngularMotor : LinearMotor, this);
    row.normalSpeed = motor.targetSpeed;
    // For motor rows, depth carries the effort cap rather than a penetration.
    row.depth = motor.maxEffort;
    row.axisA = RbRow(worldFrameA, 1);
    row.axisB = RbRow(worldFrameB, 1);
    row.axisA.w = row.axisB.w = 0.0f;
    row.Prepare(0, 0);
    sim->PushJointRow(row);
}

void RbJoint::ApplyDamping() {
    // Damping opposes relative spin: type 0 damps the whole relative angular velocity, type 2 only
    // its part along limit.axis. That axis needs fresh world frames, because this runs apart from
    // PrepareJoints. Equal and opposite torques go to A and a rigid B; a B without a rigid body
    // counts as not spinning.
    if (jointType != 0 && jointType != 2) return;
    RbRigidBody* b = RbRigidOf(bodyB);
    RbVector wa = bodyA->angularVelocity;
    RbVector wb = b ? b->angularVelocity : RbVector{};
    RbVector w;
    if (jointType == 0) {
        w = wa - wb;
    } else {
        UpdateWorldFrames();
        RbVector axis = limit.axis;
        w = axis * RbDot(axis, wa) - axis * RbDot(axis, wb);
    }
    bodyA->stepTorque -= w * damping;
    if (b) b->stepTorque += w * damping;
}

void RbJoint::RunControllers(float step) {
    // A controller whose countdown is not zero counts down; at zero it fires its callback and
    // restarts. Its stored force and torque are added every step, whether it fired or not, so a
    // callback's last output persists. forceB and torqueB reach B only when B is rigid.
    RbRigidBody* b = RbRigidOf(bodyB);
    for (RbController* c = controllers; c;) {
        RbController* next = c->next;
        if (c->countdown != 0) {
            --c->countdown;
        } else {
            if (c->jointCallback) static_cast<RbControllerCallback*>(c->jointCallback)->OnControllerStep(c, step);
            c->countdown = c->period;
        }
        bodyA->controllerForce += c->force;
        bodyA->controllerTorque += c->torque;
        if (b) {
            b->controllerForce += c->forceB;
            b->controllerTorque += c->torqueB;
        }
        c = next;
    }
}

// tol starts at -1, meaning unset. The first joint replaces it, and after that only smaller
// positive tolerances do, so the tightest one wins. iterations keeps the largest request, and a
// joint left at -1 does not change it. Disabled or bodiless joints are skipped, but the set is
// still marked visited.
void RbConstraintSet::PrepareJoints(float& tol, int& its) {
    for (RbJoint* j = joints; j; j = j->nextInSet) {
        if (!j->enabled || !j->bodyA) continue;
        RbWorld* sim = RbWorld::Of(j->bodyA->owner);
        j->UpdateWorldFrames();
        j->UpdateAnchors();
        j->AddRows(sim);
        if (tol == -1.0f || (j->tolerance > 0.0f && j->tolerance < tol)) tol = j->tolerance;
        if (j->iterations > its) its = j->iterations;
    }
    visited = 1;
}

// ---------------------------------------------------------------- stages

void RbWorld::ApplyJointDamping() {
    // Walks sets in list order, damping only enabled joints that have a body A.
    for (RbConstraintSet* set = m_setHead; set; set = set->next)
        for (RbJoint* j = set->joints; j; j = j->nextInSet)
            if (j->enabled && j->bodyA) j->ApplyDamping();
}

void RbWorld::RunJointControllers() {
    for (RbConstraintSet* set = m_setHead; set; set = set->next)
        for (RbJoint* j = set->joints; j; j = j->nextInSet)
            if (j->enabled && j->bodyA) j->RunControllers(m_step);
}

// Each unvisited set seeds an island: its joints are prepared, the stacks they queue are marked
// into the island set, and the sets of bodies in those stacks are prepared and added too. All rows
// are solved together, and the island rests only if all its bodies are at rest and none of its
// sets drives a motor.
void RbWorld::SolveConstraintSets() {
    if (!m_setHead) return;
    for (RbConstraintSet* set = m_setHead; set; set = set->next) set->visited = 0;
    for (RbConstraintSet* set = m_setHead; set; set = set->next) {
        if (set->visited) continue;
        m_stacksToSolve.Clear();
        m_setsToSolve.Clear();
        m_jointRows.Clear();
        m_contactRows.Clear();
        m_islandSet.Reset();
        m_setsToSolve.Push(set);
        int awake = 0;
        // A set with no awake rigid body is marked visited and skipped without solving.
        for (RbBody* b = set->firstBody; b; b = b->setNext) {
            RbRigidBody* body = RbRigidOf(b);
            if (body && body->restStatus == 0) ++awake;
        }
        if (awake == 0) {
            set->visited = 1;
            continue;
        }
        float tolerance = -1.0f;
        int iterations = -1;
        set->PrepareJoints(tolerance, iterations);
        // Size is read on each pass because PrepareJoints on newly found sets can queue more
        // stacks while this loop runs.
        for (int i = 0; i < m_stacksToSolve.Size(); ++i) {
            RbStackHeader* stack = static_cast<RbStackHeader*>(m_stacksToSolve[i]);
            stack->MarkIsland();
            for (RbStackNode* n = stack->firstNode; n; n = n->next) {
                RbConstraintSet* other = n->body->constraintSet;
                if (!other || other == &m_islandSet || other->visited) continue;
                other->PrepareJoints(tolerance, iterations);
                m_setsToSolve.Push(other);
            }
        }
        SolveRows(tolerance, iterations);
        bool allAtRest = m_islandSet.AllAtRest() != 0;
        // The check stops at the first set that is still moving or drives a motor.
        for (int i = 0; i < m_setsToSolve.Size() && allAtRest; ++i) {
            RbConstraintSet* s = static_cast<RbConstraintSet*>(m_setsToSolve[i]);
            allAtRest = !DrivesAMotor(s) && s->AllAtRest() != 0;
        }
        for (int i = 0; i < m_setsToSolve.Size(); ++i) {
            RbConstraintSet* s = static_cast<RbConstraintSet*>(m_setsToSolve[i]);
            if (allAtRest)
                s->RestBodies(0);
            else
                s->WakeBodies();
        }
        if (allAtRest)
            m_islandSet.RestBodies(0);
        else
            m_islandSet.WakeBodies();
        // The island set is reset after each island so bodies marked in it do not carry over into
        // the next.
        m_islandSet.Reset();
    }
    m_islandSet.Reset();
}
