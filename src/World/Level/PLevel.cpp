/*
 * Loads, starts, runs and stops one race level, held as the CPLevel that s_instance points to.
 * Load times LoadSteps, which resets race state and reads the .lvl file. It then turns object
 * records into placed objects, start places, hints and checkpoints, and builds the splines, the
 * road physics and world, the arrow signs, the object tree and the racers. Any failing step ends
 * loading through LoadFailed. Start needs a finished load; it registers the physics, level-updater
 * and driver tasks, then orders the checkpoints along the centre path and places the finish.
 * During the race, UpdateLevelObjects moves movable objects between the dormant and active lists
 * around the human racer, and Stop releases routes, racers, objects, tasks and sounds.
 */
#include "World/Level/PLevel.h"
#include "Framework/TaskPriorities.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Framework/CommandRouter.h"
#include "Framework/PFileReader.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PLog.h"
#include "Framework/PObjUpdater.h"
#include "Framework/PSettings.h"
#include "Framework/PTaskKernel.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Random.h"
#include "Render/PEffectManager.h"
#include "Render/PQuadTreeNode.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "Scene/PAnimatedObject.h"
#include "Scene/PAnimationLibrary.h"
#include "Scene/PGameObject.h"
#include "Scene/PParticlesManager.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "Sound/NSoundCache.h"
#include "World/Binding/PPhysicData.h"
#include "World/Binding/PPhysics.h"
#include "World/Racers/PAITask.h"
#include "World/Racers/PPlayer.h"
#include "World/Route/PLevelBranch.h"
#include "World/Route/PSpline.h"
#include "World/Shots/PShotManager.h"
#include "World/View/PMiniMap.h"
#include "World/View/PRaceCamera.h"

CPLevel* CPLevel::s_instance = nullptr;

namespace {

// A function-local static, so a loader can be set before any level exists and is shared by every
// level; while it is empty, LoadModel falls back to the animation library.
CPLevel::ModelLoader& ModelLoaderSlot() {
    static CPLevel::ModelLoader loader;
    return loader;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Scales EngineRand by 1/32768; a result of 16384 gives 0.5.
float Random01() { return static_cast<float>(Platform::EngineRand()) / 32768.0f; }

std::uint32_t Milliseconds() { return Platform::GetClock().TimeGetTime(); }

// Negating the vector part inverts a unit rotation; record rotations from the level file are
// applied in this inverted form.
D3DXQUATERNION Conjugate(const D3DXQUATERNION& q) { return D3DXQUATERNION(-q.x, -q.y, -q.z, q.w); }

// Heights are ignored; callers compare the result with squared thresholds, so 100 means within 10
// units on the ground plane.
float DistanceSquaredXY(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

CPPhysicData* PhysicDataOf(const CPGameObject& object) {
    // The dynamic_cast yields null when the object's physic data is not a CPPhysicData, and every
    // caller checks for that.
    return dynamic_cast<CPPhysicData*>(object.GetPhysicData().Get());
}

// A usable race line: pieces and a length.
bool IsUsableRoute(const CPSmartPtr<CPSpline>& spline) {
    // Load refuses a level whose "c_path" spline fails any of these four tests.
    return spline && !spline->IsEmpty() && spline->GetLineCount() > 0 && spline->GetTotalLength() > 0.0f;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scene-object helpers.

void SetScriptFlagRecursive(CPGameObject& object, bool value) {
    // Sets the static mark on the object, then recurses depth first into each non-null child.
    object.SetStatic(value);
    for (const CPSmartPtr<CPGameObject>& child : object.GetChildren())
        if (child) SetScriptFlagRecursive(*child, value);
}

void SetShadowBoundsRecursive(CPGameObject& object, bool value) {
    // Level-of-detail objects get the flag directly but are not recursed into; only children are.
    object.SetCastsShadow(value);
    for (const SPLevelOfDetail& lod : object.GetLevelsOfDetail())
        if (lod.object) lod.object->SetCastsShadow(value);
    for (const CPSmartPtr<CPGameObject>& child : object.GetChildren())
        if (child) SetShadowBoundsRecursive(*child, value);
}

// Transforms the model-space vertices in place, so the matrix is baked into the mesh rather than
// the object transform, and repeated calls compound. Each child gets the same matrix in its own
// model space.
void ApplyMatrixToGeometry(CPGameObject& object, const D3DXMATRIX& matrix) {
    if (CPRenderObject* mesh = object.GetRenderObject()) {
        for (SPVertex& v : mesh->ModelVertices()) {
            D3DXVECTOR3 p(v.x, v.y, v.z);
            D3DXVec3TransformCoord(&p, &p, &matrix);
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
        }
        mesh->UpdateWorldVertices();
    }
    for (const CPSmartPtr<CPGameObject>& child : object.GetChildren())
        if (child) ApplyMatrixToGeometry(*child, matrix);
}

// ---------------------------------------------------------------------------------------------
// Construction and accessors.

void CPLevel::SetModelLoader(ModelLoader loader) { ModelLoaderSlot() = std::move(loader); }

CPSmartPtr<CPGameObject> CPLevel::LoadModel(const std::string& file, int renderKey) {
    // An injected loader always wins; without one, the animation library is used, and without that
    // an empty pointer comes back, which every caller checks.
    if (const ModelLoader& loader = ModelLoaderSlot()) return loader(file, renderKey);
    if (CPAnimationLibrary* library = CPAnimationLibrary::Instance())
        return library->LoadRenderDescription(file, renderKey);
    return CPSmartPtr<CPGameObject>();
}

CPLevel::CPLevel() {
    // The newest level becomes s_instance and the lens-flare sink; the destructor clears each one
    // only if it still points here.
    s_instance = this;
    m_clock.lastTickTime = static_cast<float>(Milliseconds());
    SetLensFlarePoolSink(this);
}

CPLevel::~CPLevel() {
    if (GetLensFlarePoolSink() == this) SetLensFlarePoolSink(nullptr);
    // quadTree is a raw owned pointer, so it is deleted by hand; levelTree is a smart pointer and
    // needs no delete.
    delete m_track.quadTree;
    m_track.quadTree = nullptr;
    // The members go in the reverse of their order; the pointers into splines first.
    m_route.routeLines.clear();
    m_route.playerStartLine = nullptr;
    m_racers.player = nullptr;
    if (s_instance == this) s_instance = nullptr;
}

CPSmartPtr<CPCamera> CPLevel::GetCamera() const { return m_cameras.camera; }
CPSmartPtr<CPSpline> CPLevel::GetPath() const { return m_route.path; }
CPSmartPtr<CPSpline> CPLevel::GetProgressPath() const { return m_route.progressPath; }
CPSmartPtr<CPSpline> CPLevel::GetCheckpointPath() const { return m_route.centrePath; }
CPSmartPtr<CPSpline> CPLevel::GetRightPath() const { return m_route.rightPath; }

int CPLevel::LevelRank(int number) {
    // Maps level numbers 1..12 onto ranks 1..12, each rank used once, so PlaceArrowSigns can
    // always index its twelve sets with rank - 1. Example: level 3 gives rank 4; any number
    // outside 1..12 gives rank 1.
    static const int kRanks[12] = {7, 8, 4, 1, 5, 2, 9, 10, 6, 3, 11, 12};
    return number >= 1 && number <= 12 ? kRanks[number - 1] : 1;
}

int CPLevel::GetLevelRank() const { return LevelRank(m_track.levelNumber); }

void CPLevel::AddSunLight() {
    if (CPRender* render = GetRender()) render->AddLight(m_track.sunLight);
}

bool CPLevel::HasPool(const std::string& name) const { return m_track.flareGroups.count(name) != 0; }

void CPLevel::AddPool(const std::string& name, std::vector<CPSmartPtr<IPLensFlareOverlay>> overlays) {
    // A group already stored under the same name is replaced.
    m_track.flareGroups[name] = std::move(overlays);
}

// ---------------------------------------------------------------------------------------------
// Load.

bool CPLevel::LoadFailed(const std::string& why) {
    // Stores and logs the reason, then returns false so that failing steps can end with return
    // LoadFailed(...).
    m_loadError = why;
    CPLog::Instance().Print(0, "Level: %s\n", why.c_str());
    return false;
}

void CPLevel::LoadResets(const std::string& name, bool single, bool time) {
    // Also when the file places no object: the checkpoint time-out waits for a first checkpoint.
    m_checkpoints.checkpointTimer = 0.0f;
    m_checkpoints.announcedCheckpoint = -1;
    m_checkpoints.nextCheckpoint = 0;
    m_clock.raceTime = 0.0f;
    m_map.mapZoom = 1.0f;
    m_racers.nearbyOpponents = 0;
    m_checkpoints.nitroCharged = false;
    m_cameras.startCameraTimer = 0.0f;
    m_track.arrowSortToggle = false;
    m_clock.elapsedTime = 0.0f;
    m_clock.frameCounter = 0;
    m_cameras.startCameraPath.swingStarted = false;
    m_cameras.startCameraPath.pathLength = 0.0f;
    m_cameras.startMomentDone = false;

    // Without game data, racerCount and finishCheckpointIndex keep their values from the previous
    // load.
    CPGameData* data = GetGameData();
    if (data) {
        m_checkpoints.finishCheckpointIndex = data->levelSettings.finishCheckpointIndex;
        m_racers.racerCount = data->levelSettings.racerCount;
    }
    // The driver slots hold twelve racers: eleven opponents and the human.
    if (m_racers.racerCount < 1) m_racers.racerCount = 1;
    if (m_racers.racerCount > kMaxRacers) m_racers.racerCount = kMaxRacers;
    // The human starts in last place: with 8 racers, playerPlace is 8.
    m_racers.playerPlace = m_racers.racerCount;

    m_clock.timeMode = time;
    m_clock.singleMode = single;
    m_racers.transportCount = data ? data->transportCount : 0;
    if (m_racers.transportCount < 0) m_racers.transportCount = 0;

    // The driver list is rebuilt from scratch: a fixed set of racer slots plus one driver per
    // traffic vehicle; traffic is switched off when there is none.
    if (AI_Task* drivers = AI_Task::GetInstance()) {
        drivers->trafficCount = m_racers.transportCount;
        if (m_racers.transportCount == 0) drivers->trafficActive = false;
        drivers->ClearVehicles();
        drivers->AddRacerDrivers(AI_Task::kRacerSlots);
        drivers->AddTrafficDrivers(m_racers.transportCount);
    }

    Platform::EngineSeed(Milliseconds());
    // The name must equal "level1" to "level12" exactly, so "level1" never matches "level10"; any
    // other name keeps the previous levelNumber.
    for (int n = 1; n <= 12; ++n)
        if (name == "level" + std::to_string(n)) m_track.levelNumber = n;

    // In time mode the ghost model comes from the mission record of the real level number
    // (1..kLevelCount); a stem "x" loads "x_.rdf".
    if (m_clock.timeMode && data) {
        const int real = data->realLevelNumber;
        if (real >= 1 && real <= kLevelCount) {
            const std::string& stem = data->missionRecords[static_cast<std::size_t>(real - 1)].ghostModel;
            if (!stem.empty()) m_track.timeModeObject = LoadModel(stem + "_.rdf", kObjectKey);
        }
    }
    m_checkpoints.finishObject = LoadModel("finish.rdf", kObjectKey);
    if (CPRender* render = GetRender()) render->LoadSky(m_track.levelNumber);
    Platform::EngineSeed(Milliseconds());
    m_clock.levelFailedSent = false;
}

void CPLevel::LoadHeaderAndLight(const std::string& name, const SPLevelFile& file) {
    m_track.namedPositions.clear();
    if (CPAnimationLibrary* library = CPAnimationLibrary::Instance())
        library->SetVertexColour(CPAnimationLibrary::kDefaultVertexColour);
    m_cameras.camera = CPSmartPtr<CPCamera>(new CPCamera());
    m_cameras.camera->SetDistance(7.0f);
    m_track.sunLight.Ambient = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f};
    m_track.sunLight.Type = D3DLIGHT_DIRECTIONAL;
    m_track.sunLight.Range = 10000.0f;

    m_track.terrainExtentX = 2.0f * file.halfExtentX;
    m_track.terrainExtentY = 2.0f * file.halfExtentY;
    // The per-level table value replaces the file's extents before the mini map uses them; levels
    // outside 1..12 get 3000.
    float extent = 3000.0f;
    switch (m_track.levelNumber) {
    case 1:
    case 3:
    case 4:
    case 8: extent = 1000.0f; break;
    case 7:
    case 9:
    case 10:
    case 12: extent = 1150.0f; break;
    case 2:
    case 5:
    case 6:
    case 11: extent = 480.0f; break;
    default: break;
    }
    m_track.terrainExtentX = m_track.terrainExtentY = extent;

    m_map.miniMap = CPSmartPtr<CPMiniMap>(new CPMiniMap());
    m_map.miniMap->Init(m_track.terrainExtentX, m_track.terrainExtentY, name);

    // The file's light only ever yields the fixed downward direction.
    m_track.sunLight.Direction = D3DVECTOR{0.0f, 0.0f, -1.0f};
    // 255/256 makes both diffuse and specular almost full white.
    const float c = 255.0f / 256.0f;
    m_track.sunLight.Diffuse = D3DCOLORVALUE{c, c, c, 0.0f};
    m_track.sunLight.Specular = D3DCOLORVALUE{c, c, c, 0.0f};

    if (CPRender* render = GetRender()) {
        render->SetAmbient(0xff7f7f7f, 0.5f, 0.5f, 0.5f);
        render->SetDefaultStates();
    }
    const D3DXVECTOR4 light(m_track.sunLight.Direction.x, m_track.sunLight.Direction.y, m_track.sunLight.Direction.z,
                            0.0f);
    // The plane -z + 0.5 = 0 is z = 0.5, and w = 0 marks the light as directional, so the stored
    // matrix flattens geometry along -z onto that height.
    const D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.5f);
    D3DXMatrixShadow(&m_planarShadowMatrix, &light, &ground);
    m_hasShadowMatrix = true;
}

void CPLevel::LoadObject(const SPLevelObjectRecord& record) {
    const SPLevelRecordName parsed = ParseLevelRecordName(record.name);
    switch (parsed.kind) {
    case LevelRecordKind::Placeholder: return;
    case LevelRecordKind::StartPlace: {
        SPStartPlace place;
        // The id is up to two characters from offset 5 of the record name; names of five
        // characters or fewer give an empty id.
        place.id = record.name.size() > 5 ? record.name.substr(5, 2) : std::string();
        place.place = parsed.place;
        place.position = record.position;
        place.rotation = record.rotation;
        m_racers.startPlaces.push_back(place);
        return;
    }
    case LevelRecordKind::CheckpointHint: AddCheckpointHint(parsed.baseName, record.position, record.rotation); return;
    case LevelRecordKind::NamedPosition:
        // A repeated key overwrites the earlier position.
        m_track.namedPositions[parsed.key] = {record.position.x, record.position.y, record.position.z};
        return;
    case LevelRecordKind::LeftStartPost:
        m_route.leftStartPost = record.position;
        m_route.leftStartPostFound = true;
        return;
    case LevelRecordKind::RightStartPost:
        m_route.rightStartPost = record.position;
        m_route.rightStartPostFound = true;
        return;
    case LevelRecordKind::PlacedObject: LoadPlacedObject(record, parsed); return;
    }
}

void CPLevel::LoadPlacedObject(const SPLevelObjectRecord& record, const SPLevelRecordName& parsed) {
    // A model that fails to load makes the record be skipped, and the checkpoint resets at the end
    // of this method are then skipped too.
    CPSmartPtr<CPGameObject> object = LoadModel(parsed.modelFile, kObjectKey);
    if (!object) return;
    SetShadowBoundsRecursive(*object, false);
    const D3DXQUATERNION rotation = Conjugate(record.rotation);
    // Without physic data, the record's scale is baked into the vertices and the object is always
    // static; with physic data, the scale is not applied and the mass decides the list.
    if (!object->GetPhysicData()) {
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, record.scale.x, record.scale.y, record.scale.z);
        ApplyMatrixToGeometry(*object, scale);
        object->SetPosition(record.position);
        object->SetRotation(rotation);
        object->UpdateTransform();
        SetScriptFlagRecursive(*object, true);
        m_track.staticObjects.push_back(object);
    } else {
        object->SetPosition(record.position);
        object->SetRotation(rotation);
        object->UpdateTransform();
        SetScriptFlagRecursive(*object, true);
        if (object->GetKind() == IPSceneObject::KindAnimated) {
            const float r0 = Random01();
            const float r1 = Random01();
            SPAnimationRequest idle;
            idle.name = "idle";
            // Speeds run from 0.8 (r1 = 0) to 1.2 (r1 = 1); r1 = 0.5 gives 1.0. The time offset
            // spreads idle loops so that copies do not move in step.
            idle.speed = 1.0f + 0.4f * r1 - 0.2f;
            idle.timeOffset = r0;
            object->SetAnimation(idle, true);
        }
        const CPPhysicData* data = PhysicDataOf(*object);
        // Objects with positive mass become dynamic, which LoadSteps later copies into the dormant
        // list; zero, negative or missing mass counts as static.
        if (data && data->GetMass() > 0.0f)
            m_track.dynamicObjects.push_back(object);
        else
            m_track.staticObjects.push_back(object);
    }
    object->AddToScene(TaskPriority::kScene);
    // placedObjects is keyed by record name, so a duplicate name replaces the map entry while both
    // objects stay in their lists.
    m_track.placedObjects[record.name] = object;

    if (parsed.modelFile == "cflag.rdf") {
        SPFlagMarker marker;
        marker.object = object;
        marker.phase = Random01();
        m_track.flagMarkers.push_back(marker);
        // Hides the "flag_b" child when the model has one.
        if (CPSmartPtr<CPGameObject> flag = object->FindObject("flag_b")) flag->SetVisible(false);
    }
    if (parsed.modelFile == "checkpoint.rdf" || parsed.modelFile == "checkpoint_a.rdf") {
        SPCheckpoint checkpoint;
        checkpoint.object = object;
        checkpoint.timeBonus = parsed.timeBonus;
        // Each checkpoint's bonus is the one parsed from its name plus the level-wide bonus from
        // game data.
        if (CPGameData* data = GetGameData()) checkpoint.timeBonus += data->levelSettings.checkpointTimeBonus;
        m_checkpoints.checkpoints.push_back(checkpoint);
        // The direction follows whichever checkpoint model was loaded last: "checkpoint_a.rdf"
        // gives -1.
        m_checkpoints.checkpointDirection = parsed.modelFile == "checkpoint_a.rdf" ? -1.0f : 1.0f;
    }
    m_checkpoints.checkpointTimer = 0.0f;
    m_checkpoints.announcedCheckpoint = -1;
    m_checkpoints.nextCheckpoint = 0;
}

void CPLevel::LoadSplines(const SPLevelFile& file) {
    for (const SPLevelSplineRecord& record : file.splines) {
        std::vector<BezierSegment> segments(record.segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // Bezier order: p0 and p3 are the record's endpoints, and p1 and p2 are its two
            // control points.
            segments[i].p0 = record.segments[i].start;
            segments[i].p3 = record.segments[i].end;
            segments[i].p1 = record.segments[i].control1;
            segments[i].p2 = record.segments[i].control2;
        }
        CPSmartPtr<CPSpline> spline(new CPSpline());
        spline->Build(record.name, record.flag, segments);
        const std::string& name = record.name;
        if (name == "path") {
            m_route.path = spline;
        } else if (name == "c_path") {
            m_route.centrePath = spline;
        } else if (name == "right") {
            m_route.rightPath = spline;
        } else if (name.rfind("path", 0) == 0) {
            m_route.progressPath = spline;
            m_route.path = spline;
        } else if (name == "player_line") {
            m_route.playerLine = spline;
        }
    }
}

void CPLevel::LoadTerrain(const std::string& name) {
    // The terrain model is kept but has its physics and script stripped and is hidden; only its
    // attachment goes to physics as a kept mesh.
    m_track.terrain = LoadModel("land.rdf", kTerrainKey);
    if (!m_track.terrain) return;
    CPRenderObject* mesh = m_track.terrain->GetRenderObject();
    if (mesh) {
        CPSmartPtr<CPMaterial> material;
        if (CPEffectManager* effects = GetEffectManager())
            effects->GetMaterial(material, kTerrainKey, "terrain2.fx",
                                 {name + "\\" + "color.dds", name + "\\" + "detail1.dds"});
        if (material) mesh->SetEffect(material);
    }
    m_track.terrain->SetPhysicData(CPSmartPtr<IPPhysicData>());
    m_track.terrain->SetVisible(false);
    m_track.terrain->SetScript(CPSmartPtr<CPLuaScript>());
    SetScriptFlagRecursive(*m_track.terrain, true);
    if (!mesh) return;
    const float x = m_track.terrainExtentX;
    const float y = m_track.terrainExtentY;
    // Each row is x, y, base u, base v, detail u, detail v. Base coordinates span 0..1 once, while
    // detail coordinates grow 0.2 per unit, so an extent of 1000 repeats the detail texture 200
    // times across.
    const float corners[4][6] = {{-x / 2, -y / 2, 0, 0, 0, 0},
                                 {x / 2, -y / 2, 1, 0, 0.2f * x, 0},
                                 {x / 2, y / 2, 1, 1, 0.2f * x, 0.2f * y},
                                 {-x / 2, y / 2, 0, 1, 0, 0.2f * y}};
    std::vector<SPVertex> vertices(4);
    for (int i = 0; i < 4; ++i) {
        SPVertex& v = vertices[static_cast<std::size_t>(i)];
        v = SPVertex{};
        v.x = corners[i][0];
        v.y = corners[i][1];
        v.z = -0.6f;
        v.nz = 1.0f;
        v.diffuse = 0xffffffffu;
        v.tu = corners[i][2];
        v.tv = corners[i][3];
        v.tu1 = corners[i][4];
        v.tv1 = corners[i][5];
    }
    // The mesh is replaced by one flat quad at z = -0.6, made of the two triangles 0-1-2 and
    // 0-2-3.
    mesh->SetMesh(std::move(vertices), {0, 1, 2, 0, 2, 3});
    if (CPPhysics* physics = CPPhysics::GetInstance())
        physics->KeepMesh(CPSmartPtr<IPMMObject>(m_track.terrain->GetAttachment()));
}

bool CPLevel::LoadRoadAndWorld() {
    char file[48];
    // The road model name carries the level number, for example "road_phys7.rdf".
    std::snprintf(file, sizeof file, "road_phys%d.rdf", m_track.levelNumber);
    m_track.roadPhysics = LoadModel(file, kRoadKey);
    // Only a road without physic data is prepared. The identity scale leaves vertices unchanged
    // but makes ApplyMatrixToGeometry refresh the world vertices, and the road is then pinned at
    // the origin, hidden and given no script.
    if (m_track.roadPhysics && !m_track.roadPhysics->GetPhysicData()) {
        D3DXMATRIX identity;
        D3DXMatrixScaling(&identity, 1.0f, 1.0f, 1.0f);
        ApplyMatrixToGeometry(*m_track.roadPhysics, identity);
        m_track.roadPhysics->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        m_track.roadPhysics->SetRotation(D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f));
        m_track.roadPhysics->UpdateTransform();
        m_track.roadPhysics->SetPhysicData(CPSmartPtr<IPPhysicData>());
        m_track.roadPhysics->SetVisible(false);
        m_track.roadPhysics->SetScript(CPSmartPtr<CPLuaScript>());
        SetScriptFlagRecursive(*m_track.roadPhysics, true);
    }
    CPPhysics* physics = CPPhysics::GetInstance();
    if (!physics) return LoadFailed("no physics task for the road");
    // A missing road model hands BuildTerrainGrid an empty pointer, and a refusal ends the load.
    CPRenderObject* road = m_track.roadPhysics ? m_track.roadPhysics->GetRenderObject() : nullptr;
    auto start = std::chrono::steady_clock::now();
    const bool grid = physics->BuildTerrainGrid(CPSmartPtr<CPRenderObject>(road));
    m_loadTimes.terrainGrid = SecondsSince(start);
    if (!grid) return LoadFailed(std::string("the physics task refuses the road ") + file);
    start = std::chrono::steady_clock::now();
    const bool world = physics->CreateWorld();
    m_loadTimes.world = SecondsSince(start);
    if (!world) return LoadFailed("the physics world cannot be made");
    // Splines are snapped to the terrain only after the physics world exists.
    for (CPSpline* spline : {m_route.path.Get(), m_route.centrePath.Get(), m_route.rightPath.Get()})
        if (spline) spline->SnapToTerrain();
    return true;
}

void CPLevel::PlaceArrowSigns() {
    // Nothing is placed when g_shadows is zero or there is no path.
    if (g_shadows == 0 || !m_route.path) return;
    // One sign per 20 units of path: a length of 1000 gives 50 signs, placed from distance 1000
    // down to 20.
    const int count = static_cast<int>(m_route.path->GetTotalLength() * 0.05f);
    if (count <= 0) return;
    static const char* const kSets[12][3] = {
        {"arrow.rdf", "arrow2.rdf", "arrow3.rdf"},       {"arrow_a.rdf", "arrow2_a.rdf", "arrow3_a.rdf"},
        {"arrow_1.rdf", "arrow2_1.rdf", "arrow3_1.rdf"}, {"arrow_1_a.rdf", "arrow2_1_a.rdf", "arrow3_1_a.rdf"},
        {"arrow_2.rdf", "arrow2_2.rdf", "arrow3_2.rdf"}, {"arrow_2_a.rdf", "arrow2_2_a.rdf", "arrow3_2_a.rdf"},
        {"arrow_3.rdf", "arrow2_3.rdf", "arrow3_3.rdf"}, {"arrow_3_a.rdf", "arrow2_3_a.rdf", "arrow3_3_a.rdf"},
        {"arrow_4.rdf", "arrow2_4.rdf", "arrow3_4.rdf"}, {"arrow_4_a.rdf", "arrow2_4_a.rdf", "arrow3_4_a.rdf"},
        {"arrow_5.rdf", "arrow2_5.rdf", "arrow3_5.rdf"}, {"arrow_5_a.rdf", "arrow2_5_a.rdf", "arrow3_5_a.rdf"},
    };
    const char* const* set = kSets[GetLevelRank() - 1];
    int previous = -1;
    for (int k = count; k >= 1; --k) {
        const float d = 20.0f * static_cast<float>(k);
        int pick = Platform::EngineRand() % 3;
        while (pick == previous) pick = Platform::EngineRand() % 3;
        previous = pick;
        CPSmartPtr<CPGameObject> sign = LoadModel(set[pick], kObjectKey);
        if (!sign) continue;
        sign->AddToScene(TaskPriority::kScene);
        D3DXVECTOR3 point(0.0f, 0.0f, 0.0f);
        D3DXVECTOR3 direction(0.0f, 0.0f, 0.0f);
        m_route.path->GetPointAtDistance(d, point, direction);
        // The sign sits 22.5 above the highest of the nearby line's three points, at their average
        // XY; if no line is found, it keeps its default position.
        if (const CPLine* line = m_route.path->FindNearbyLine(point)) {
            float top = line->start.z;
            if (line->end.z > top) top = line->end.z;
            if (line->centre.z > top) top = line->centre.z;
            sign->SetPosition(D3DXVECTOR3((line->start.x + line->end.x + line->centre.x) / 3.0f,
                                          (line->start.y + line->end.y + line->centre.y) / 3.0f, top + 22.5f));
        }
        D3DXVECTOR3 flat(direction.x, direction.y, 0.0f);
        const float length = std::sqrt(flat.x * flat.x + flat.y * flat.y);
        if (length > 0.0f) flat /= length;
        // The angle is measured from the -y axis: direction (0,-1) gives 0, (1,0) gives +π/2 and
        // (-1,0) gives -π/2. The clamp keeps rounding from taking acos out of its domain.
        float c = -flat.y;
        if (c > 1.0f) c = 1.0f;
        if (c < -1.0f) c = -1.0f;
        const float angle = flat.x >= 0.0f ? std::acos(c) : -std::acos(c);
        D3DXQUATERNION turn;
        const D3DXVECTOR3 zAxis(0.0f, 0.0f, 1.0f);
        D3DXQuaternionRotationAxis(&turn, &zAxis, angle);
        sign->SetRotation(turn);
        sign->UpdateTransform();
        SPArrowMarker marker;
        marker.object = sign;
        // Corner and centre are read after UpdateTransform, so they reflect the placed and turned
        // sign.
        marker.corner = sign->GetVisibleBounds().minimum;
        marker.centre = sign->GetVisibleBounds().centre;
        m_track.arrowMarkers.push_back(marker);
    }
}

void CPLevel::BuildObjectTree() {
    // Only static objects go into either tree; dynamic objects are handled through the dormant and
    // active lists instead.
    std::vector<CPSmartPtr<IPSceneObject>> objects(m_track.staticObjects.begin(), m_track.staticObjects.end());
    if (m_track.quadTree) {
        const float larger =
            m_track.terrainExtentX > m_track.terrainExtentY ? m_track.terrainExtentX : m_track.terrainExtentY;
        // Both horizontal bounds use half the larger extent: extents 1150 and 480 give 575 for x
        // and y.
        const float e = 0.5f * larger;
        m_track.quadTree->SetBounds(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(e, e, 100.0f));
        m_track.quadTree->Build(objects, g_quadlevels);
    }
    if (m_track.levelTree) {
        m_track.levelTree->Init(m_track.staticObjects);
        m_track.levelTree->Build(0);
        // The camera gets the level tree as well.
        if (m_cameras.camera) m_cameras.camera->SetLevelTree(m_track.levelTree);
    }
}

bool CPLevel::Load(const std::string& name, bool single, bool time) {
    const auto loadStart = std::chrono::steady_clock::now();
    // The times are reset first, so after a failed load the steps never reached stay at zero.
    m_loadTimes = SPLevelLoadTimes();
    const bool loaded = LoadSteps(name, single, time);
    m_loadTimes.total = SecondsSince(loadStart);
    return loaded;
}

bool CPLevel::LoadSteps(const std::string& name, bool single, bool time) {
    m_loaded = false;
    m_loadError.clear();
    LoadResets(name, single, time);

    const std::string fileName = "Data\\Levels\\" + name + ".lvl";
    CPFileReader reader(fileName);
    for (CPSmartPtr<CPGameObject>* model :
         {&m_checkpoints.checkpointModel, &m_checkpoints.checkpointFireModel, &m_checkpoints.checkpointAndFireModel}) {
        static const char* const kFiles[3] = {"checkpoint2.rdf", "checkpoint2_fire.rdf", "checkpoint2_and_fire.rdf"};
        const int index =
            model == &m_checkpoints.checkpointModel ? 0 : (model == &m_checkpoints.checkpointFireModel ? 1 : 2);
        *model = LoadModel(kFiles[index], kObjectKey);
        if (*model) {
            (*model)->AddToScene(TaskPriority::kScene);
            (*model)->SetVisible(false);
        }
    }
    auto start = std::chrono::steady_clock::now();
    if (reader.Load() != S_OK) return LoadFailed(fileName + " cannot be read");
    SPLevelFile file;
    // ReadLevelFile can stop part way through; file.complete records how far it got. Each section
    // that was read is used before the check for the next one, so a damaged file still applies its
    // lights, objects or splines before loading fails.
    const bool whole = ReadLevelFile(reader, file);
    m_loadTimes.fileRead = SecondsSince(start);
    const auto damaged = [&] {
        return LoadFailed(fileName + " is damaged at byte " + std::to_string(file.failOffset) + ": " + file.failReason);
    };
    if (file.complete < SPLevelFile::Lights) return damaged();
    LoadHeaderAndLight(name, file);
    start = std::chrono::steady_clock::now();
    for (const SPLevelObjectRecord& record : file.objects) LoadObject(record);
    m_loadTimes.objects = SecondsSince(start);
    if (file.complete < SPLevelFile::Objects) return damaged();
    start = std::chrono::steady_clock::now();
    LoadSplines(file);
    m_loadTimes.splines = SecondsSince(start);
    if (!whole) return damaged();
    // The centre path is required: Start, OrderCheckpoints and the progress setup all depend on
    // it.
    if (!IsUsableRoute(m_route.centrePath)) return LoadFailed(fileName + " has no usable \"c_path\" route");

    m_track.levelScene = LoadModel(name + ".rdf", kLevelSceneKey);
    // Exactly one of the two trees is made, chosen by g_quadlevels; BuildObjectTree and the ray
    // queries test which one exists.
    if (g_quadlevels != 0)
        m_track.quadTree = new CPQuadTreeNode();
    else
        m_track.levelTree = CPSmartPtr<CPLevelBranch>(new CPLevelBranch());
    // The terrain quad is built only when g_plane is non-zero.
    if (g_plane != 0.0f) LoadTerrain(name);
    if (!LoadRoadAndWorld()) return false;
    PlaceArrowSigns();
    start = std::chrono::steady_clock::now();
    BuildObjectTree();
    m_loadTimes.tree = SecondsSince(start);
    if (!LoadRacers()) return false;
    // The movable objects wait outside the world until the human comes near.
    for (const CPSmartPtr<CPGameObject>& object : m_track.dynamicObjects) m_track.dormantObjects.push_back(object);
    m_loaded = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start and stop.

void CPLevel::Start() {
    // Does nothing unless the level is loaded, has a centre path and a human racer, and has not
    // started yet; a second call has no effect.
    if (m_started || !m_loaded || !m_route.centrePath || !m_racers.humanRacer) return;
    m_started = true;
    m_racers.placeToFinish = 0;
    m_clock.resultDecided = false;
    m_clock.raceTimeEnded = false;
    m_racers.podium = {{-1, -1, -1}};
    g_deltaTime = 0.0f;

    CPTaskKernel* kernel = CPTaskKernel::GetInstance();
    AI_Task* drivers = AI_Task::GetInstance();
    CPPhysics* physics = CPPhysics::GetInstance();
    if (drivers) drivers->SetPriority(TaskPriority::kDrivers);
    if (physics) physics->SetPriority(TaskPriority::kPhysics);
    // The physics task is registered here, while the level updater and the drivers are registered
    // below.
    if (kernel && physics) kernel->AddTask(CPSmartPtr<IPTask>(physics));

    if (m_cameras.camera) {
        m_cameras.camera->BindMainCamera(16);
        m_cameras.camera->BindFarCamera(120);
    }
    if (CPRender* render = GetRender()) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        render->SetGroupTransform(identity, 17);
        D3DXMATRIX shadow;
        const D3DXVECTOR4 light(m_track.sunLight.Direction.x, m_track.sunLight.Direction.y,
                                m_track.sunLight.Direction.z, 0.0f);
        const D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.0f);
        D3DXMatrixShadow(&shadow, &light, &ground);
        // Group 16 gets a projection onto z = 0, while m_planarShadowMatrix projects onto z = 0.5.
        render->SetGroupTransform(shadow, 16);
    }

    // The updater runs CPLevel::Update as a kernel task at the level priority.
    m_track.updater = CPSmartPtr<CPObjUpdater>(new CPObjUpdater(this, &CPLevel::Update, 0));
    m_track.updater->SetPriority(TaskPriority::kLevel);
    if (kernel) {
        kernel->AddTask(CPSmartPtr<IPTask>(m_track.updater.Get()));
        if (drivers) kernel->AddTask(CPSmartPtr<IPTask>(drivers));
    }

    m_clock.stopped = false;
    m_racers.humanRacer->AddToScene(TaskPriority::kScene);
    if (m_track.levelScene) m_track.levelScene->AddToScene(TaskPriority::kScene);
    // Each race starts with 600 on the clock, and hints are shown from the first one.
    m_clock.timeLeft = 600.0f;
    m_checkpoints.hintCursor = m_checkpoints.checkpointHints.begin();

    CPGameData* data = GetGameData();
    if (data) {
        char money[64];
        // Money is sent with two decimals: 12.5 becomes "12.50".
        std::snprintf(money, sizeof money, "%.2f", static_cast<double>(data->money));
        RouteCommandByName("gamemenu", "set_money", money);
    }
    RouteCommandByName("gamemenu", "init_game_interface", "");

    if (data) {
        SPLapRecord& lap = data->playerLap;
        const int current = lap.currentLap;
        // The current lap's slot is zeroed; when lapTimes is shorter than the lap number, one zero
        // entry is appended instead.
        if (current >= 1) {
            if (static_cast<int>(lap.lapTimes.size()) < current)
                lap.lapTimes.push_back(0.0f);
            else
                lap.lapTimes[static_cast<std::size_t>(current - 1)] = 0.0f;
        }
        // Every racer lap list is padded to five entries, and each entry is set to the round time;
        // UpdateTimeTable then counts the current one down.
        for (auto& entry : data->racerLaps) {
            std::vector<float>& times = entry.second.lapTimes;
            if (times.size() < 5) times.resize(5, 0.0f);
            for (int i = 0; i < 5; ++i) times[static_cast<std::size_t>(i)] = data->roundTime;
        }
    }

    // The order matters: PlaceFinish indexes the list that OrderCheckpoints has just rebuilt, so
    // finishCheckpointIndex refers to the order along the route.
    InitTrackProgress();
    OrderCheckpoints();
    PlaceFinish();
}

void CPLevel::OrderCheckpoints() {
    if (m_checkpoints.checkpoints.empty() || !m_route.centrePath) return;
    // The walk starts at the centre-path piece nearest the start line and steps to next when the
    // route is reversed, otherwise to previous. It visits at most the line count of pieces and
    // stops on returning to the first.
    CPLine* first = m_route.centrePath->FindNearbyLine(m_route.startLineCentre);
    if (!first) return;
    std::vector<SPCheckpoint> ordered;
    std::vector<bool> taken(m_checkpoints.checkpoints.size(), false);
    CPLine* piece = first;
    const int pieces = m_route.centrePath->GetLineCount();
    for (int visited = 0; visited < pieces && piece; ++visited) {
        for (std::size_t i = 0; i < m_checkpoints.checkpoints.size(); ++i) {
            if (taken[i] || !m_checkpoints.checkpoints[i].object) continue;
            const D3DXVECTOR3& p = m_checkpoints.checkpoints[i].object->GetPosition();
            // A checkpoint joins the order when its XY position lies within 10 units of the
            // piece's start, centre or end. Example: a checkpoint at (5,5) with a piece starting
            // at (0,0) gives 50 < 100, so it matches.
            if (DistanceSquaredXY(p, piece->start) < 100.0f || DistanceSquaredXY(p, piece->centre) < 100.0f ||
                DistanceSquaredXY(p, piece->end) < 100.0f) {
                m_checkpoints.checkpoints[i].object->SetVisible(false);
                ordered.push_back(m_checkpoints.checkpoints[i]);
                taken[i] = true;
            }
        }
        piece = m_route.reversed ? piece->next : piece->previous;
        if (piece == first) break;
    }
    // Checkpoints that never matched any piece are dropped from the list.
    m_checkpoints.checkpoints = std::move(ordered);
}

void CPLevel::PlaceFinish() {
    if (!m_checkpoints.finishObject) return;
    // An index outside the ordered list leaves the finish unplaced.
    if (m_checkpoints.finishCheckpointIndex < 0 ||
        m_checkpoints.finishCheckpointIndex >= static_cast<int>(m_checkpoints.checkpoints.size()))
        return;
    const SPCheckpoint& c = m_checkpoints.checkpoints[static_cast<std::size_t>(m_checkpoints.finishCheckpointIndex)];
    if (!c.object) return;
    m_checkpoints.finishObject->SetRotation(c.object->GetRotationQuaternion());
    m_checkpoints.finishObject->SetPosition(c.object->GetPosition());
    m_checkpoints.finishObject->UpdateTransform();
    // The finish copies that checkpoint's rotation and position and stays hidden.
    m_checkpoints.finishObject->SetVisible(false);
}

int CPLevel::NearestRouteIndex(const std::vector<CPLine*>& lines, const D3DXVECTOR3& point) {
    // Prefers the line centre within squared distance 100000 (about 316 units), and if none is
    // that close, the nearest overall. The <= comparisons give ties to the later index, and an
    // empty list gives 0. Example: squared distances 200000 and 150000 give index 1.
    int best = -1;
    float bestDistance = 100000.0f;
    int closest = 0;
    float closestDistance = 0.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float d = DistanceSquaredXY(point, lines[i]->centre);
        if (d <= bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
        if (i == 0 || d <= closestDistance) {
            closestDistance = d;
            closest = static_cast<int>(i);
        }
    }
    return best >= 0 ? best : closest;
}

void CPLevel::InitTrackProgress() {
    m_route.playerRouteSteps = 0;
    if (m_route.progressPath) {
        CPLine* first = m_route.progressPath->GetFirstLine();
        CPLine* piece = first;
        const int limit = m_route.progressPath->GetLineCount();
        // Appends to routeLines, which Stop and the destructor empty; the walk direction matches
        // the one OrderCheckpoints uses.
        for (int n = 0; piece && n < limit; ++n) {
            m_route.routeLines.push_back(piece);
            piece = m_route.reversed ? piece->next : piece->previous;
            if (piece == first) break;
        }
    }
    const auto nearest = [this](const D3DXVECTOR3& x) { return NearestRouteIndex(m_route.routeLines, x); };
    if (m_racers.humanRacer) m_route.playerRouteIndex = nearest(m_racers.humanRacer->GetPosition());
    m_route.startRouteIndex = nearest(m_route.startLineCentre);
    m_route.playerRouteSteps = 0;
    int slot = 0;
    // Up to five non-traffic opponents get a route index. Traffic vehicles do not use up a slot,
    // and only slots that opponentLineIndex already holds are written.
    for (const CPSmartPtr<CPPlayer>& opponent : m_racers.opponents) {
        if (slot >= 5) break;
        if (!opponent || (opponent->Identity().flags & kTrafficFlag) != 0) continue;
        if (slot < static_cast<int>(m_route.opponentLineIndex.size()))
            m_route.opponentLineIndex[static_cast<std::size_t>(slot)] = nearest(opponent->GetPosition());
        ++slot;
    }
    m_racers.opponentCursor = m_racers.opponents.begin();
}

void CPLevel::UpdateTimeTable() {
    // OnLap runs first, before the race-started check.
    OnLap();
    if (!m_clock.raceStarted) return;
    CPGameData* data = GetGameData();
    if (!data) return;
    const float dt = g_deltaTime;
    SPLapRecord& lap = data->playerLap;
    // The lap under way when the race ended is never finished: its time stops with the race.
    if (lap.currentLap >= 1 && !m_clock.raceOver) {
        // The player's laps are numbered from 1, so lap n is stored at index n - 1; a missing slot
        // is appended holding this frame's time.
        if (static_cast<int>(lap.lapTimes.size()) < lap.currentLap)
            lap.lapTimes.push_back(dt);
        else
            lap.lapTimes[static_cast<std::size_t>(lap.currentLap - 1)] += dt;
    }
    data->levelTimer += dt;
    for (auto& entry : data->racerLaps) {
        SPLapRecord& record = entry.second;
        // Racer lap records index from 0 by currentLap and count down from the round time.
        if (record.currentLap >= 0 && record.currentLap < static_cast<int>(record.lapTimes.size()))
            record.lapTimes[static_cast<std::size_t>(record.currentLap)] -= dt;
    }
}

void CPLevel::Stop() {
    // The order matters: routes and objects are dropped first, then racers, then the driver and
    // physics tasks, the camera and the updater.
    ClearOpponentsReleased();
    if (m_track.levelScene) m_track.levelScene->RemoveFromScene();
    m_route.path = nullptr;
    m_route.centrePath = nullptr;
    m_route.rightPath = nullptr;
    m_route.routeLines.clear();
    m_route.opponentLineIndex.clear();
    m_route.opponentProgress.clear();
    m_clock.raceStarted = false;

    for (CPSmartPtr<CPGameObject>& object : m_track.activeObjects)
        if (object) object->RemoveFromScene();
    m_track.activeObjects.clear();
    m_track.dormantObjects.clear();

    for (CPSmartPtr<CPPlayer>& opponent : m_racers.opponents)
        if (opponent) opponent->RemoveFromScene();
    m_racers.opponents.clear();
    // The cursor is reset to end() of the now empty vector.
    m_racers.opponentCursor = m_racers.opponents.end();
    if (m_racers.humanRacer) m_racers.humanRacer->RemoveFromScene();
    // player is cleared only when it points at the human racer.
    if (m_racers.player == m_racers.humanRacer.Get()) m_racers.player = nullptr;
    m_racers.humanRacer = nullptr;

    if (AI_Task* drivers = AI_Task::GetInstance()) {
        drivers->ClearVehicles();
        drivers->Stop();
    }
    if (CPPhysics* physics = CPPhysics::GetInstance()) physics->Stop();

    m_cameras.camera = nullptr;
    if (m_track.levelTree) m_track.levelTree->RemoveFromScene();
    m_track.timeModeObject = nullptr;
    m_map.miniMap = nullptr;

    if (m_track.updater) m_track.updater->Stop();
    m_clock.stopped = true;

    if (CPShotManager* shots = CPShotManager::GetInstance()) shots->RetireAll();
    if (CPParticlesManager* particles = GetParticlesManager()) particles->ClearAll();
    if (CPGameData* data = GetGameData()) data->levelStarted = false;

    if (CNAudio* audio = CNAudio::GetInstance()) {
        if (CNSoundCache* cache = audio->GetCache()) {
            // Every cached sound is stopped and rewound.
            for (const CPSmartPtr<CNSound>& sound : cache->Sounds()) {
                sound->Stop();
                sound->Rewind();
            }
        }
    }
    // Then every live sound is stopped, from a copy of the list taken before the loop.
    const std::vector<CNSound*> live = CNSound::LiveSounds();
    for (CNSound* sound : live)
        if (sound) sound->Stop();

    if (CPRender* render = GetRender()) render->ReleaseStaticBuffers();
}

// ---------------------------------------------------------------------------------------------
// Level objects, hints and the backwards test.

void CPLevel::UpdateLevelObjects(int sign) {
    if (!m_racers.humanRacer) return;
    const D3DXVECTOR3 h = m_racers.humanRacer->GetPosition();
    CPPhysics* physics = CPPhysics::GetInstance();
    // A positive sign wakes dormant objects inside the window; zero or negative puts active
    // objects outside it back to sleep. The window runs along x only, from 30 behind to 75 ahead
    // of the human, with |dz| under 30. Example: with the human at x = 100, an object at x = 160
    // is inside, one at x = 180 is not.
    if (sign > 0) {
        const auto inWindow = [&h](const D3DXVECTOR3& o) {
            const float dz = std::fabs(h.z - o.z);
            const float behind = h.x - o.x;
            const float ahead = o.x - h.x;
            return dz < 30.0f && ((behind > 0.0f && behind < 30.0f) || (ahead > 0.0f && ahead < 75.0f));
        };
        for (auto it = m_track.dormantObjects.begin(); it != m_track.dormantObjects.end();) {
            CPSmartPtr<CPGameObject> object = *it;
            if (!object || !inWindow(object->GetPosition())) {
                ++it;
                continue;
            }
            it = m_track.dormantObjects.erase(it);
            const std::string& type = object->GetName();
            // Tunnels skip the physics world, but like every other woken object they are activated
            // in physics and added to the active list and the scene.
            if (type != "tunnel") {
                if (CPPhysicData* data = PhysicDataOf(*object)) {
                    data->AddToWorld(type == "barrel" ? 2 : (type == "wreck" ? 5 : 4));
                    if (RbBody* body = data->GetBody()) {
                        body->SetCollisionGroup(1);
                        body->UpdateBounds();
                    }
                }
            }
            if (physics) physics->ActivateObject(object);
            m_track.activeObjects.push_back(object);
            object->AddToScene(TaskPriority::kScene);
        }
        return;
    }
    const auto inWindow = [&h](const D3DXVECTOR3& o) {
        const float dz = std::fabs(h.z - o.z);
        const float behind = h.x - o.x;
        const float ahead = o.x - h.x;
        // This window includes the edges, where the wake window above excludes them, so an object
        // exactly level with the human stays active.
        return dz < 30.0f && ((behind >= 0.0f && behind < 30.0f) || (ahead >= 0.0f && ahead < 75.0f));
    };
    for (auto it = m_track.activeObjects.begin(); it != m_track.activeObjects.end();) {
        CPSmartPtr<CPGameObject> object = *it;
        if (!object || inWindow(object->GetPosition())) {
            ++it;
            continue;
        }
        it = m_track.activeObjects.erase(it);
        // Physics deactivation comes before the body leaves the world and the object leaves the
        // scene.
        if (physics) physics->DeactivateObject(object);
        m_track.dormantObjects.push_back(object);
        if (CPPhysicData* data = PhysicDataOf(*object)) data->RemoveFromWorld();
        object->RemoveFromScene();
    }
}

void CPLevel::AddCheckpointHint(const std::string& baseName, const D3DXVECTOR3& position,
                                const D3DXQUATERNION& rotation) {
    // Hint models are placed like level objects, with the conjugated rotation, hidden, and kept in
    // file order.
    const SPHintName hint = ParseHintName(baseName);
    CPSmartPtr<CPGameObject> model = LoadModel(hint.model + ".rdf", kObjectKey);
    if (!model) return;
    model->SetVisible(false);
    model->SetPosition(position);
    model->SetRotation(Conjugate(rotation));
    model->UpdateTransform();
    SPCheckpointHint entry;
    entry.numberText = hint.numberText;
    entry.number = hint.number;
    entry.model = model;
    m_checkpoints.checkpointHints.push_back(entry);
}

bool CPLevel::ShowHintAtCursor() {
    // At the end of the hints, shownHint is cleared and false is returned.
    if (m_checkpoints.hintCursor == m_checkpoints.checkpointHints.end()) {
        m_checkpoints.shownHint = nullptr;
        return false;
    }
    m_checkpoints.shownHint = m_checkpoints.hintCursor->model;
    return true;
}

bool CPLevel::IsMovingBackwards() const {
    const float a = m_route.pathAngleAtPlayer;
    // Compares the path direction at the player with the player's heading flattened to XY.
    // Example: path angle 0 and heading (-1, 0.1) give a dot product near -0.995, about 174°, so
    // the player counts as moving backwards. A zero heading gives a dot product of 0, exactly 90°,
    // which is not over the limit.
    const D3DXVECTOR3 v(std::cos(a), std::sin(a), 0.0f);
    D3DXVECTOR3 h(m_racers.playerHeading.x, m_racers.playerHeading.y, 0.0f);
    const float length = std::sqrt(h.x * h.x + h.y * h.y);
    if (length > 0.0f) h /= length;
    float dot = v.x * h.x + v.y * h.y;
    if (dot > 1.0f) dot = 1.0f;
    if (dot < -1.0f) dot = -1.0f;
    return std::fabs(std::acos(dot)) > 1.5707963267948966f;
}
