#pragma once
// The simulator's own side: its state, the stages of the step, the narrow phase,
// the solver and the pools. Private to src/Physics: the engine's files work on it,
// and tests that drive or inspect one stage at a time include it explicitly. The
// game uses RbSimulator's public face only (the include check holds every other
// folder to that).
//
// Every simulator RbSimulator::Create makes is an RbWorld, so RbWorld::Of is a
// plain downcast.

#include "Physics/BroadPhase.h"
#include "Physics/RbSimulator.h"
#include "Physics/RbTerrainTree.h"

struct RbMaterial {
    float friction = 0.5f;
    float restitution = 0.4f;
    float third = 1.0f;
};

// Shape lists of the narrow phase (one per side; growable, never overrun).
using RbGeometryList = RbArray<RbGeometry*>;

class RbWorld final : public RbSimulator {
public:
    static RbWorld* Of(RbSimulator* simulator) { return static_cast<RbWorld*>(simulator); }
    static const RbWorld* Of(const RbSimulator* simulator) { return static_cast<const RbWorld*>(simulator); }

    // The public face's operations that do more than read or set one field.
    RbAnimatedBody* NewAnimatedBody();
    void SetGravity(const RbVector& gravity);
    int Advance(float time, int steps, RbPerformanceReport* report);
    RbCollisionCallback SetCollisionCallback(RbCollisionCallback callback);
    RbTerrainQueryCallback SetTerrainQuery(RbTerrainQueryCallback callback);
    RbJoint* NewJoint(RbRigidBody* a, RbBody* b);
    void FreeJoint(RbJoint* joint);
    RbController* AttachJointController(RbJoint* joint, RbControllerCallback* callback, int period);
    RbConstraintSet* NewConstraintSet();
    void FreeConstraintSet(RbConstraintSet* set);
    RbConvexHull* CreateConvexHull(const RbVector* points, int count, RbHullResult* result = nullptr);
    bool FreeConvexHull(RbConvexHull* hull);

    // Bodies, settings and the log.
    RbRigidBody* NewBody(int particle);
    void ReleaseBody(RbBody* body);
    RbVector GetGravityDirection() const { return m_gravityDirection; }
    float GetGravityMagnitude() const { return m_gravityMagnitude; }
    bool SetMaterialEntry(int index, float friction, float restitution, float third);
    bool GetMaterialEntry(int index, RbMaterial& out) const;
    void Log(int level);
    void Logf(int level, const char* message);
    int AdvanceSteps(float time, int steps, RbPerformanceReport* report);
    void Step();
    void CheckPairCollisions();
    void CheckTerrainCollisions();
    // The body's step along which a fast body is looked for, and the look itself:
    // the first pose along the step at which it touches the terrain, its contact
    // in `out` (unchanged when the whole step is clear).
    static float SweepSpacing(const RbBody* body);
    // After integration: a fast body that met the terrain keeps its centre in front
    // of the surface it met.
    void KeepAboveLanding(RbRigidBody* body);
    void SweepToTerrain(RbContact& out, RbRigidBody* body, const RbVector& motion, float spacing, const RbVector& hint);
    void RegisterContact(RbBody* a, RbBody* b, RbContact& contact);
    // Moves the bodies apart by the contact's depth, shared by inverse mass; level
    // leaves out the move along gravity.
    void PushApart(RbContact& contact, bool level = false);
    // Moves the bodies of a supporting contact apart by its depth beyond the rest slop.
    void CorrectDepth(RbContact& contact);
    // The other corners of a box's face lying on the terrain or on a box, as rest
    // points; sign is 1 when the body is the contact's A side, -1 when it is B.
    void AddFaceRestPoints(RbRigidBody* body, RbBody* below, const RbContact& contact, float sign);
    void CentreFaceContact(RbRigidBody* body, RbContact& contact, float sign);
    void SolveLandingRow(RbBody* a, RbBody* b, RbContact& contact, float sign);
    void SolveCentredSupportRow(RbRigidBody* body);

    // Stages of the step: joint damping, the joint stage, stacking, the solver and
    // the joint controllers.
    void SolveConstraintSets();
    void UpdateStacks();
    void SolveConstraints();
    void ApplyJointDamping();
    void RunJointControllers();
    void SolveCollisionRow(RbBody* a, RbBody* b, RbContact& row);

    // Constraint rows and the iterative solver.
    // False when the buffer cannot grow (the row is dropped).
    bool PushContactRow(const RbContact& row);
    bool PushJointRow(const RbContact& row);
    RbVector ComputeContactImpulse(const RbContact& row, int noRestitution) const;
    float SolveContactRow(RbBody* a, RbBody* b, RbContact& row, int kind, float scale);
    float SolveRow(RbContact& row);
    void SolveRows(float tolerance, int iterations);
    void DissolveSmallStacks();

    void ReleaseSetIfEmpty(RbConstraintSet* set);
    RbConstraintSet* FirstConstraintSet() const { return m_setHead; }

    // Stack pools (a header is taken with all fields zero and joins the list of headers).
    RbStackNode* TakeStackNode();
    void GiveStackNode(RbStackNode* node);
    RbStackHeader* NewStackHeader(RbStackNode* first);
    void FreeStackHeader(RbStackHeader* header);
    RbStackHeader* GetLooseList() { return &m_looseList; }
    RbStackHeader* FirstStackHeader() const { return m_stackHead; }
    int StackHeadersInUse() const { return m_stackHeaderPool.Used(); }
    int StackNodesInUse() const { return m_stackNodePool.Used(); }
    RbConstraintSet* GetIslandSet() { return &m_islandSet; }
    RbArray<RbContact>& ContactRows() { return m_contactRows; }
    RbArray<void*>& StacksToSolve() { return m_stacksToSolve; }
    int GetSolverPhase() const { return m_solverPhase; }
    void SetSolverPhase(int phase) { m_solverPhase = phase; }
    int GetLastIteration() const { return m_lastIteration; }
    int GetLogLevel() const { return m_logLevel; }

    // Narrow phase.
    void CollideBodies(RbContact& out, RbBody* a, RbBody* b, const RbVector& motionHint);
    void CollideShapes(RbContact& out, RbGeometry* a, const RbMatrix& ta, RbGeometry* b, const RbMatrix& tb,
                       const RbVector& motionHint);
    void CollideBoxBox(RbContact& out, RbGeometry* a, const RbMatrix& ta, RbGeometry* b, const RbMatrix& tb);
    // Box or hull A against hull B, a hull against one triangle, and a hull against
    // the candidate triangles of the terrain shape (separating axes over the face
    // and edge tables).
    // With `kept` (a pair's record), the direction it holds is tried first and the
    // one that parts the shapes is kept there.
    void CollideConvex(RbContact& out, RbGeometry* a, const RbMatrix& ta, RbGeometry* b, const RbMatrix& tb,
                       RbSeparatingAxis* kept = nullptr);
    void CollideConvexTriangle(RbContact& out, RbGeometry* hull, const RbMatrix& t, const RbVector& v0,
                               const RbVector& v1, const RbVector& v2);
    void CollideConvexTriangles(RbContact& out, RbGeometry* hull, const RbMatrix& t, RbGeometry* mesh);
    void TestSensors(RbBody* sensorBody, RbBody* other);

    // State the stages share (the response table as the broad phase reads it for
    // every pair, without the face's call).
    RbResponseTable* GetResponseTable() { return &m_response; }
    float GetInverseStepLength() const { return m_inverseStep; }
    BroadPhase& GetBroadPhase() { return m_broadPhase; }
    RbTerrainTree& GetTerrainTree() { return m_terrainTree; }
    RbAnimatedBody* GetTerrainBody() { return &m_terrainBody; }
    RbGeometry* GetTerrainShape() { return &m_terrainShape; }
    RbAllocator* GetAllocator() { return m_allocator; }
    int StackNodeCapacity() const { return m_stackNodePool.Capacity(); }
    int StackHeaderCapacity() const { return m_stackHeaderPool.Capacity(); }

    // Pools and lists used by the bodies.
    RbPool<RbGeometry>& GeometryPool() { return m_geometryPool; }
    RbPool<RbSensor>& SensorPool() { return m_sensorPool; }
    RbPool<RbController>& ControllerPool() { return m_controllerPool; }
    // A fresh controller at the end of a body's or a joint's list; null when the pool is empty.
    RbController* AppendController(RbController*& list, int period);
    void OnBodyActivity(RbBody* body, bool active);
    void ReportTimerStage(RbStepStage stage) {
        if (m_report) m_timer.AddStage(stage);
    }

    struct BodyList {
        RbBody* head = nullptr;
        RbBody* tail = nullptr;
        int count = 0;
        void Append(RbBody* body);
        void Unlink(RbBody* body);
    };
    // kind: 0 rigid, 1 animated, 2 particle; list 0 active, 1 inactive.
    BodyList& List(int kind, int inactive) { return m_lists[kind][inactive]; }

private:
    // The face reads and sets the state below.
    friend class RbSimulator;

    RbWorld() = default;
    ~RbWorld();
    bool Construct(const RbSimulatorSizes* sizes, RbAllocator* allocator, const RbVector* gravity);
    // Copies a body list into the walk array, so callbacks may move bodies between lists.
    int SnapshotList(const BodyList& list);
    void ReleaseAllBodies();
    void FreeAllConvexHulls();
    void FillCollisionInfo(RbCollisionInfo& info, RbBody* a, void* b, int typeB, const RbContact& contact);

    RbSimulatorSizes m_sizes;
    RbPerformanceReport* m_report = nullptr;
    StepTimer m_timer;
    RbVector m_gravity;
    RbVector m_gravityDirection;
    float m_gravityMagnitude = 0.0f;
    int32_t m_advanceCounter = 0;
    float m_step = 0.0f;
    float m_inverseStep = 0.0f;

    RbDefaultAllocator m_defaultAllocator;
    RbAllocator* m_allocator = nullptr;

    RbPool<RbConstraintSet> m_setPool;
    RbPool<RbJoint> m_jointPool;
    RbPool<RbController> m_controllerPool;
    RbPool<RbStackNode> m_stackNodePool;
    RbPool<RbStackHeader> m_stackHeaderPool;
    RbPool<RbSensor> m_sensorPool;
    RbPool<RbGeometry> m_geometryPool;
    RbArray<void*> m_setsToSolve;
    RbArray<void*> m_stacksToSolve;
    int32_t m_logLevel = 0;
    RbArray<RbContact> m_jointRows;
    RbArray<RbContact> m_contactRows;
    int32_t m_solverPhase = 0;
    int32_t m_lastIteration = 0;
    RbConstraintSet m_islandSet;
    RbStackHeader m_looseList;
    RbConstraintSet* m_setHead = nullptr;
    RbConstraintSet* m_setTail = nullptr;
    RbConvexHull* m_hulls = nullptr;
    RbStackHeader* m_stackHead = nullptr;
    RbStackHeader* m_stackTail = nullptr;

    RbMaterial m_materials[256];

    RbPool<RbRigidBody> m_rigidPool;
    RbPool<RbAnimatedBody> m_animatedPool;
    RbPool<RbRigidBody> m_particlePool;
    BodyList m_lists[3][2];

    BroadPhase m_broadPhase;
    RbTerrainTree m_terrainTree;
    RbResponseTable m_response;
    RbArray<const RbTerrainTreeNode*> m_terrainNodes;
    RbArray<int> m_terrainCandidates;

    RbAnimatedBody m_terrainBody;
    RbGeometry m_terrainShape;

    RbCollisionCallback m_collisionCallback = nullptr;
    RbLogCallback m_logCallback = nullptr;
    RbTerrainQueryCallback m_terrainQuery = nullptr;

    char m_message[256] = {};
    bool m_inStep = false;
    RbArray<RbBody*> m_walk;
    RbArray<RbOverlapPair*> m_pairWalk;
    // The pair pass's record of the pair of single shapes being tested, else null.
    RbSeparatingAxis* m_keptAxis = nullptr;
    RbGeometryList m_candidatesA;
    RbGeometryList m_candidatesB;
    RbCollisionInfo m_pairInfo;
    // The terrain answer's triangles as one body's sensors read them (see TestSensors),
    // and the ranks of equally deep hits (null: the order of the candidates).
    RbSensorTriangles m_sensorTriangles;
    const int* m_sensorRank = nullptr;
    RbDistinctCandidates m_distinctCandidates;
    RbCollisionInfo m_terrainInfo;
};
