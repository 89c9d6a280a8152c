#pragma once
// The rigid-body world as the game sees it: creation, bodies, joints, hulls, the
// response table, callbacks and the fixed-step Advance. Its state, the stages of
// the step and the pools are the engine's own, in RbWorld (Physics/RbWorld.h,
// private to src/Physics; tests that drive one stage include it explicitly).

#include "Physics/RbBody.h"
#include "Physics/RbCollide.h"
#include "Physics/StepTimer.h"

class RbResponseTable {
public:
    RbResponseTable() { Fill(1); }
    void Fill(int value);
    // A group of -1 stands for the terrain; groups outside 0..63 have no entry
    // (Get answers 0, Set does nothing).
    void Set(int groupA, int groupB, int response);
    int Get(int groupA, int groupB) const;

private:
    int32_t m_pairs[64][64];
    int32_t m_terrain[64];
};

// Every simulator Create makes is an RbWorld; the face forwards to it.
class RbSimulator {
public:
    static RbSimulator* Create(const RbSimulatorSizes* sizes, RbAllocator* allocator, const RbVector* gravity);
    static void Destroy(RbSimulator* simulator);

    RbRigidBody* NewRigidBody();
    RbRigidBody* NewRigidParticle();
    RbAnimatedBody* NewAnimatedBody();
    void FreeBody(RbBody* body);
    RbResponseTable* GetResponseTable();
    bool SetMaterial(int index, float friction, float restitution);
    void SetGravity(const RbVector& gravity);
    RbVector GetGravity() const;
    int Advance(float time, int steps, RbPerformanceReport* report);
    void FreeTerrainTree();
    // Builds the engine's own terrain tree over copies of the caller's arrays; the
    // terrain pass answers from it while no terrain-query callback is set. Node
    // room starts at the sizes record's terrainNodesStart. Leaves hold at most
    // leafSize triangles; four kept the candidate lists of a car on a height grid
    // about as short as a grid lookup gives, where eight cost twice as much.
    // Refused (false) inside a step.
    bool BuildTerrainTree(const RbVector* vertices, int vertexCount, const RbTriangle* triangles, int triangleCount,
                          int leafSize = 4);
    RbCollisionCallback SetCollisionCallback(RbCollisionCallback callback);
    RbTerrainQueryCallback SetTerrainQuery(RbTerrainQueryCallback callback);
    // The interface has no setter for these; tests and tools may install them.
    void SetLogCallback(RbLogCallback callback, int level);

    // Joints and constraint sets. A joint links a rigid body A to a rigid or
    // animated body B, or to the world when B is null; it starts disabled, of
    // type 0, with identity frames and no anchors. Null when the pool is empty.
    // A joint acts once it is enabled and in a set that also holds its bodies
    // (the joint stage solves a set while one of its bodies is awake). None of
    // these may be called from inside a step (refused).
    RbJoint* NewJoint(RbRigidBody* a, RbBody* b);
    // Unlinks the joint from its bodies and its set and returns its controllers.
    void FreeJoint(RbJoint* joint);
    // A controller of a joint: its callback runs after the step's integration and
    // its forces go to body A (force, torque) and body B (forceB, torqueB).
    RbController* AttachJointController(RbJoint* joint, RbControllerCallback* callback, int period);
    RbConstraintSet* NewConstraintSet();
    // Takes every body out of the set and frees its joints' set links.
    void FreeConstraintSet(RbConstraintSet* set);

    // Convex hulls for shapes of type 8: built from points (null and a logged
    // message for fewer than four points not in one plane, a coordinate that is not
    // finite, or more than 255 faces), owned by the simulator until freed or until
    // the simulator is destroyed. Freeing a hull a shape still uses is refused.
    RbConvexHull* CreateConvexHull(const RbVector* points, int count, RbHullResult* result = nullptr);
    bool FreeConvexHull(RbConvexHull* hull);

    // State, room left in the pools and the step's cost, for the caller's reports.
    int GetAdvanceCounter() const;
    float GetStepLength() const;
    const RbSimulatorSizes& GetSizes() const;
    const char* GetLastMessage() const;
    bool IsStepping() const;
    // Stage times of the last Advance that was given a performance report.
    const StepTimer& GetStepTimer() const;
    int FreeRigidBodies() const;
    int FreeAnimatedBodies() const;
    int FreeParticles() const;
    int FreeControllers() const;
    int FreeGeometries() const;
    int FreeSensors() const;
    int JointsInUse() const;
    int ConstraintSetsInUse() const;
    int JointCapacity() const;
    int ConstraintSetCapacity() const;
    // Overlap-pair records in use, and how often the pair pool was found full.
    int OverlapPairCount() const;
    int PairPoolFullEvents() const;

protected:
    RbSimulator() = default;
    ~RbSimulator() = default;
    RbSimulator(const RbSimulator&) = delete;
    RbSimulator& operator=(const RbSimulator&) = delete;
};
