#pragma once
// The one current race level, reached through its singleton pointer (null while none exists).
// Not a counted engine object: the scripts create it (and load it at once), start it, stop it
// and delete it. It owns the track's objects, the route splines, the racers, the race camera,
// the mini map, the object trees and everything the race rules keep between frames.

#include <array>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "Framework/PMMObject.h"
#include "Framework/PObjUpdater.h"
#include "GameData/PGameData.h"
#include "Platform/Graphics/D3D9.h"
#include "Platform/Math/D3DXTypes.h"
#include "Render/PRenderSeams.h"
#include "Scene/SceneInterfaces.h"
#include "World/Level/PLevelFile.h"
#include "World/Racers/PPlayer.h"
#include "World/Route/PLevelBranch.h"
#include "World/Route/PSpline.h"
#include "World/Rules/RaceStep.h"
#include "World/View/PMiniMap.h"
#include "World/View/PRaceCamera.h"

class CPGameObject;
class CPPerspectiveCamera;
class CPQuadTreeNode;
class CPRenderBlock;

// The start camera's flight: its smoothed points (flown from the last to the first) and the
// state of the swing around the human's car at its end.
struct SPStartCameraPath {
    bool swingStarted = false;
    float swingDistance = 0.0f;
    float pathLength = 0.0f;
    float swingAngle = 0.0f;
    D3DXVECTOR3 aimDirection{0.0f, 0.0f, 0.0f};
    std::vector<D3DXVECTOR3> points;
};

// A "cflag.rdf" object; the sway vector and the flag belong to the race rules.
struct SPFlagMarker {
    CPSmartPtr<CPGameObject> object;
    float phase = 0.0f;
    D3DXVECTOR3 sway{1.0f, 0.0f, 0.0f};
    bool raised = false;
};

// A checkpoint hint the scripts show one after another.
struct SPCheckpointHint {
    std::string numberText;
    int number = 0;
    CPSmartPtr<CPGameObject> model;
};

struct SPCheckpoint {
    CPSmartPtr<CPGameObject> object;
    float timeBonus = 0.0f;
    D3DXVECTOR3 flag1Position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 flag2Position{0.0f, 0.0f, 0.0f};
    CPSmartPtr<CPGameObject> flag1;
    CPSmartPtr<CPGameObject> flag2;
};

// An arrow sign along the route; the camera distance is written by the sorted draw.
struct SPArrowMarker {
    CPSmartPtr<CPGameObject> object;
    float cameraDistance = 0.0f;
    D3DXVECTOR3 corner{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
};

// A racer's start place noted from an "enemy" record: the two characters after "enemy" and
// their number.
struct SPStartPlace {
    std::string id;
    int place = 0;
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    D3DXQUATERNION rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

// One checkpoint of the mini map.
struct SPMapCheckpoint {
    float screenX = 0.0f;
    float screenY = 0.0f;
    float angle = 0.0f;
    bool next = false;
    bool finish = false;
};

// Seconds the last Load spent in each of its parts.
struct SPLevelLoadTimes {
    double fileRead = 0.0;
    double objects = 0.0;
    double splines = 0.0;
    double terrainGrid = 0.0;
    double world = 0.0;
    double tree = 0.0;
    double total = 0.0;
};

class CPLevel : public IPLensFlarePoolSink {
public:
    // Render keys of the level's parts.
    static constexpr int kObjectKey = 20;
    static constexpr int kTerrainKey = 17;
    static constexpr int kRoadKey = 19;
    static constexpr int kLevelSceneKey = 0;
    static constexpr int kMaxRacers = 12;
    static constexpr int kRouteSlots = 20;
    // The human racer's index among the podium's racer numbers.
    static constexpr int kHumanPodiumIndex = 10;
    // The traffic-car bit of a racer's flags.
    static constexpr int kTrafficFlag = 4;

    // Makes the scene-object tree of a render description with materials for a render key; an
    // empty handle when it cannot be made. The animation library's loader unless replaced.
    using ModelLoader = std::function<CPSmartPtr<CPGameObject>(const std::string& file, int renderKey)>;
    static void SetModelLoader(ModelLoader loader);
    static CPSmartPtr<CPGameObject> LoadModel(const std::string& file, int renderKey);

    CPLevel();
    virtual ~CPLevel();
    CPLevel(const CPLevel&) = delete;
    CPLevel& operator=(const CPLevel&) = delete;

    static CPLevel* GetInstance() { return s_instance; }
    virtual std::string GetClassName() const { return "CPLevel"; }
    virtual void Unused() {}

    // Reads "Data\Levels\<name>.lvl" and builds the track. False when the file cannot be read
    // or is damaged (the objects made before the damage stay), when it has no usable "c_path",
    // or when the physics task refuses the road; such a level must not be started.
    bool Load(const std::string& name, bool singleMode, bool timeMode);
    // Puts the loaded level into the task kernel; once per level, and only after a good load
    // with a route and a human racer.
    void Start();
    // Takes everything out of the scene, the physics world and the kernel; harmless twice.
    void Stop();
    void ClearOpponentsReleased() { m_racers.opponentsReleased = false; }
    void InitTrackProgress();
    // The index of the piece whose centre lies nearest the point in x and y (of equal ones the
    // later); the search bound is squared distance 100000, beyond which the nearest piece is
    // taken all the same. 0 for no pieces.
    static int NearestRouteIndex(const std::vector<CPLine*>& lines, const D3DXVECTOR3& point);
    void UpdateTimeTable();
    // The race frame (the level updater's step) and the lap step that the round timing runs.
    void Update();
    void OnLap();

    // One streaming pass of the movable level objects: sign above 0 wakes those in the
    // human's window, else puts those outside it to sleep.
    void UpdateLevelObjects(int sign);
    void AddCheckpointHint(const std::string& baseName, const D3DXVECTOR3& position, const D3DXQUATERNION& rotation);
    bool IsMovingBackwards() const;

    CPSmartPtr<CPCamera> GetCamera() const;
    CPSmartPtr<CPSpline> GetPath() const;
    CPSmartPtr<CPSpline> GetProgressPath() const;
    CPSmartPtr<CPSpline> GetCheckpointPath() const;
    CPSmartPtr<CPSpline> GetRightPath() const;
    void GetTerrainExtents(float& x, float& y) const {
        x = m_track.terrainExtentX;
        y = m_track.terrainExtentY;
    }
    // 1 to 12 from the level number; 1 for any other number.
    int GetLevelRank() const;
    static int LevelRank(int levelNumber);
    // Copies the sun into the renderer's light list while it has room.
    void AddSunLight();
    void SetPlayerCarName(const std::string& name) { m_racers.playerCarName = name; }

    // The lens-flare pools of the level's descriptions, by flare name.
    bool HasPool(const std::string& name) const override;
    void AddPool(const std::string& name, std::vector<CPSmartPtr<IPLensFlareOverlay>> overlays) override;

    // ---- the race rules (Rules/RaceRules.cpp) and checkpoints (Rules/Checkpoints.cpp) -----
    // The racers' brush with one swaying flag: false at once while the human is 50 units or
    // more away; else the human, then (while untouched) the opponents in order.
    bool SwayByRacers(SPFlagMarker& flag, bool& changed);
    bool SwayByRacer(SPFlagMarker& flag, const CPPlayer& racer, bool& changed);
    // The arrow signs to the block back to front, re-sorted on every other call.
    void DrawSortedObjects(CPRenderBlock* block);
    // The checkpoint marker, the finish and, with the "plane" setting, the terrain into the block.
    void HandOverFixedObjects(CPRenderBlock* block);
    // The human's place among the twelve standings entries; unchanged on a tie with another.
    void UpdatePlayerPlace();
    // Whether a wheel contact of the human car, or else the human, lies in the checkpoint's
    // circle (its box's farthest corner from its centre, in x and y).
    bool IsInCheckpointGate(const CPGameObject& checkpoint) const;
    void PlaceCheckpointMarker();
    void SetCheckpointMarkerLook(bool boosted);
    // The start moment's reveal: the first checkpoint and its flags' "flag_b" children.
    void RevealFirstCheckpoint();
    // A race step's number (1 to 31) before it runs; for tests of the frame's order.
    static void SetRaceStepObserver(std::function<void(ERaceStep step)> observer);
    // The level-object step counter and sign all levels share, back to a fresh process's.
    static void ResetSharedObjectStep();

    // Whether Load ran to its end, and why it failed when it did not.
    bool IsLoaded() const { return m_loaded; }
    bool IsStarted() const { return m_started; }
    const std::string& GetLoadError() const { return m_loadError; }
    const SPLevelLoadTimes& GetLoadTimes() const { return m_loadTimes; }
    // The planar shadow of the sun on the ground (z = 0.5 plane), built by Load.
    const D3DXMATRIX* GetPlanarShadowMatrix() const { return m_hasShadowMatrix ? &m_planarShadowMatrix : nullptr; }

    // ---- race camera feed, mini-map markers and light sources (PRaceCamera.cpp, PMiniMap.cpp,
    // View/LightSources.cpp); the race frame runs them in its order ----------------------------------
    // Feeds the race camera with the human car's state (pitch, tilt, target point, distance,
    // speed), eases mapZoom with the frame time dt, and places the audio listener at the eye.
    // Also notes the car's yaw for the view choice and the mini map. Nothing without a human.
    void FeedRaceCamera(float dt);
    // The car-fixed view in camera mode 2, the show-case yaw in modes 0 and 1; trackYaw follows
    // the car's yaw in every mode.
    void ChooseCameraView();
    // The projection of world points onto the mini map square for this frame's markers: call
    // once before the opponents' markers and the checkpoint entries.
    void PrepareMapProjection();
    // The store's marker of the opponent at list position index (0 to 10; others are ignored).
    void WriteMapMarker(int index, const CPPlayer& opponent);
    // Appends the mapCheckpoints entry of checkpoint index when it lies within 200 units of the
    // human; an index outside the list adds nothing.
    void AddMapCheckpoint(int index);
    // Moves the mini map to the human and, when it is shown, hands it to the render block (none:
    // only the move).
    void UpdateMiniMap(CPRenderBlock* block);
    // The mini map is drawn while the race camera follows, no takedown view runs and the race is
    // not over, neither by the race rules nor by the scripts (which stop the race's time when
    // they end a race the rules did not: a wreck, the race's own clock, a race left).
    bool IsMiniMapShown() const;
    // Hands each visible registered light source to a lens-flare overlay of its name, hides the
    // unused overlays, and empties the registry. Run it every frame: with the "lensflare"
    // setting at 0 it only empties the registry, which the sprites refill every frame.
    void UpdateLightSources();
    // Releases every registered light source (the frames without lens flares).
    void ClearLightSources();
    // Whether the ray from the eye toward a light source meets a racer before the source.
    bool IsLightHiddenByRacer(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, float distance,
                              const SPFlareSource& source) const;
    // The screen point of a world point on the mini map, with the projection prepared last.
    D3DXVECTOR2 MapScreenPoint(const D3DXVECTOR3& point) const;

    // ---- level tree, ray and sphere queries (Level/LevelRays.cpp) ----------------------------
    // The nearest hit of the ray over the level tree and, when the ray passes near the human
    // racer, over the active objects; the human racer itself is never hit. hitPoint becomes
    // the end of the (shortened) ray, hit or not.
    bool CrossPlayerRay(SPRayPick& pick);
    // As CrossPlayerRay, with the human racer picked before the active objects.
    bool RayTest(SPRayPick& pick);
    // Appends the tree's objects, the human racer and (near the human racer) the active
    // objects whose parts boxes lie within radius of the point; nothing is cleared first.
    void RayQuery(const D3DXVECTOR3& point, float radius, std::vector<CPSmartPtr<CPGameObject>>& out);
    // The opponents in order, the first hit ends the query; else the player. hitPoint stays.
    bool HitsAnyRacer(SPRayPick& pick);
    // Whether the ray's segment meets, in x and y, the square of half side 30 around the racer.
    static bool IsRayNearRacer(const SPRayPick& pick, const D3DXVECTOR3& racer);

    // ---- the level's state, by the part that owns it ------------------------------------------
    // The level's own operations change it; the rest of the game reads it through the parts'
    // readers below and changes it through the operations above. Tests arrange and inspect it
    // through CPLevelParts (Level/LevelParts.h).
    struct SPMapProjection {
        float scale = 1.0f;
        float extent = 1.0f;
        D3DXMATRIX rotation;
        D3DXVECTOR3 heading{0.0f, -1.0f, 0.0f};
        D3DXVECTOR3 origin{0.0f, 0.0f, 0.0f};
        D3DXVECTOR2 centre{0.0f, 0.0f};
    };

    // The racers: the human and the computer racers in start order, what the loader noted for
    // them, the human's state the race rules copy every frame, and the standings.
    struct SPLevelRacers {
        CPSmartPtr<CPPlayer> humanRacer;
        CPPlayer* player = nullptr;
        std::vector<CPSmartPtr<CPPlayer>> opponents;
        // The race rules' round robin over the opponents.
        std::vector<CPSmartPtr<CPPlayer>>::iterator opponentCursor = opponents.end();
        bool opponentsReleased = true;
        int racerCount = 0;
        float gridLength = 0.0f;
        std::string playerCarModel = "zil_130_";
        // The human's car name for the records.
        std::string playerCarName;
        std::vector<std::string> opponentModelFiles;
        // The start places in file order.
        std::vector<SPStartPlace> startPlaces;
        int transportCount = 0;
        int nearbyOpponents = 0;
        float playerSpeed = 0.0f;
        D3DXVECTOR3 playerMotion{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 playerHeading{0.0f, -1.0f, 0.0f};
        std::array<int, 3> podium{{0, 0, 0}};
        int playerPlace = 0;
        // Whether the human stood ahead of each of the first eleven opponents when their progress
        // last differed: a rival level with the human keeps that standing (none at first, as the
        // place starts last).
        std::array<bool, 11> aheadOfRival{};
        int placeToFinish = 0;
    };

    // The route: its splines, its pieces in race order, the racers' progress along them and the
    // start line.
    struct SPRouteProgress {
        CPSmartPtr<CPSpline> path;
        CPSmartPtr<CPSpline> centrePath;
        CPSmartPtr<CPSpline> rightPath;
        CPSmartPtr<CPSpline> progressPath;
        CPSmartPtr<CPSpline> playerLine;
        std::vector<CPLine*> routeLines;
        std::vector<int> opponentLineIndex = std::vector<int>(kRouteSlots, 0);
        std::vector<int> opponentProgress = std::vector<int>(kRouteSlots, 0);
        int playerRouteIndex = 0;
        int playerRouteSteps = 0;
        int startRouteIndex = 0;
        CPLine* playerStartLine = nullptr;
        D3DXVECTOR3 playerStartDirection{0.0f, -1.0f, 0.0f};
        float pathAngleAtPlayer = 0.0f;
        bool reversed = false;
        D3DXVECTOR3 routeStartPoint{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 routeStartDirection{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 startLineSpan{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 startLineCentre{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 leftStartPost{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 rightStartPost{0.0f, 0.0f, 0.0f};
        // Whether the file had each start post.
        bool leftStartPostFound = false;
        bool rightStartPostFound = false;
    };

    // The checkpoints in route order, the one to pass next, their marker and models, the finish
    // and the scripts' checkpoint hints.
    struct SPLevelCheckpoints {
        std::vector<SPCheckpoint> checkpoints;
        int nextCheckpoint = 0;
        int announcedCheckpoint = -1;
        float checkpointTimer = 0.0f;
        int finishCheckpointIndex = 0;
        float checkpointDirection = 0.0f;
        CPSmartPtr<CPGameObject> checkpointModel;
        CPSmartPtr<CPGameObject> checkpointFireModel;
        CPSmartPtr<CPGameObject> checkpointAndFireModel;
        float markerPhase = 0.0f;
        bool nitroCharged = false;
        CPSmartPtr<CPGameObject> finishObject;
        std::list<SPCheckpointHint> checkpointHints;
        std::list<SPCheckpointHint>::iterator hintCursor = checkpointHints.end();
        CPSmartPtr<CPGameObject> shownHint;
    };

    // The race clock and the race's course: its times, its modes, and the flags of its start,
    // its end and its result.
    struct SPRaceClock {
        float timeLeft = 0.0f;
        float raceTime = 0.0f;
        float elapsedTime = 0.0f;
        int frameCounter = 0;
        float lastTickTime = 0.0f;
        float cooldownTimer = 0.0f;
        bool raceStarted = false;
        // The scripts stopped the race's time after it had run: their race is over, whatever
        // ended it (the results show).
        bool raceTimeEnded = false;
        bool raceOver = false;
        bool resultDecided = false;
        bool stopped = false;
        bool levelFailedSent = false;
        bool timeMode = false;
        bool singleMode = false;
    };

    // The race camera with its three settings, the showcase camera and the start camera's flight.
    struct SPLevelCameras {
        CPSmartPtr<CPCamera> camera;
        int cameraMode = 0;
        float cameraAngle = 0.0f;
        float cameraDistance = 7.0f;
        float cameraHeight = 2.0f;
        float cameraAngleDiv = 0.0f;
        float cameraDistanceDiv = 0.0f;
        float camera1Angle = 0.0f;
        float camera1Distance = 0.0f;
        float camera1Height = 0.0f;
        float camera1AngleDiv = 0.0f;
        float camera1DistanceDiv = 0.0f;
        float camera1Fov = 50.0f;
        float camera2Angle = 0.0f;
        float camera2Distance = 0.0f;
        float camera2Height = 0.0f;
        float camera2AngleDiv = 0.0f;
        float camera2DistanceDiv = 0.0f;
        float camera2Fov = 50.0f;
        float camera3Distance = 0.0f;
        float camera3Height = 0.0f;
        int showcaseCamera = 0;
        float showcaseDirection = 1.0f;
        float showcaseTime = 0.0f;
        float trackYaw = 0.0f;
        // The human car's yaw noted by FeedRaceCamera for the view choice and the mini map.
        float humanCarYaw = 0.0f;
        SPStartCameraPath startCameraPath;
        D3DXVECTOR3 cameraStartPoint{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 startCameraLook{0.0f, 0.0f, 0.0f};
        float startCameraTimer = 0.0f;
        // The near point of the start camera: 3 above and 15 ahead of the human's start place.
        D3DXVECTOR3 startCameraNearPoint{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 swingOffset{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 swingCentre{0.0f, 0.0f, 0.0f};
        // Whether this race's start moment has run.
        bool startMomentDone = false;
    };

    // The mini map, its zoom, this frame's checkpoint entries and the projection of its markers.
    struct SPLevelMiniMap {
        CPSmartPtr<CPMiniMap> miniMap;
        float mapZoom = 0.0f;
        std::vector<SPMapCheckpoint> mapCheckpoints;
        // The projection of this frame's markers, prepared by PrepareMapProjection.
        SPMapProjection mapProjection;
    };

    // The track: the level's number, its scene objects, terrain and sun, the object trees, the
    // streamed objects, the loader's named places and markers, the light sources and the
    // updater task that runs the race rules.
    struct SPLevelTrack {
        int levelNumber = 0;
        CPSmartPtr<CPGameObject> levelScene;
        CPSmartPtr<CPGameObject> roadPhysics;
        CPSmartPtr<CPGameObject> terrain;
        float terrainExtentX = 10.0f;
        float terrainExtentY = 10.0f;
        D3DLIGHT9 sunLight{};
        CPSmartPtr<CPLevelBranch> levelTree;
        CPQuadTreeNode* quadTree = nullptr;
        // The objects the loader sorted for the tree (static) and for streaming (dynamic), and the
        // placed objects by their full names.
        std::vector<CPSmartPtr<CPGameObject>> staticObjects;
        std::vector<CPSmartPtr<CPGameObject>> dynamicObjects;
        std::list<CPSmartPtr<CPGameObject>> activeObjects;
        std::list<CPSmartPtr<CPGameObject>> dormantObjects;
        std::unordered_map<std::string, CPSmartPtr<CPGameObject>> placedObjects;
        SPNamedPositions namedPositions{100};
        std::vector<SPFlagMarker> flagMarkers;
        std::list<SPArrowMarker> arrowMarkers;
        bool arrowSortToggle = false;
        CPSmartPtr<CPGameObject> timeModeObject;
        std::unordered_map<std::string, std::vector<SPFlareSource>> lightSources{100};
        std::unordered_map<std::string, std::vector<CPSmartPtr<IPLensFlareOverlay>>> flareGroups{100};
        CPSmartPtr<CPObjUpdater> updater;
    };

    // What the scripts set: the time left, the race's start, the route's direction, the place
    // to finish in, the showcase camera (kind 1 on, 0 off; its time starts again) and the sun.
    void SetTimeLeft(float seconds) { m_clock.timeLeft = seconds; }
    void SetRaceStarted(bool on) {
        if (m_clock.raceStarted && !on) m_clock.raceTimeEnded = true;
        m_clock.raceStarted = on;
    }
    void SetReversed(bool on) { m_route.reversed = on; }
    void SetPlaceToFinish(int place) { m_racers.placeToFinish = place; }
    void SetShowcaseCamera(int kind, float direction) {
        m_cameras.showcaseCamera = kind;
        m_cameras.showcaseTime = 0.0f;
        m_cameras.showcaseDirection = direction;
    }
    void RestartShowcaseTime() { m_cameras.showcaseTime = 0.0f; }
    D3DLIGHT9& SunLight() { return m_track.sunLight; }
    // What the rest of the race world tells the level: a drawn sprite's light source for this
    // frame, the human's full nitro meter, and a respawn (the stuck test's time starts again).
    void RegisterLightSource(const SPFlareSource& source) { m_track.lightSources[source.name].push_back(source); }
    void SetNitroCharged() { m_checkpoints.nitroCharged = true; }
    void RestartElapsedTime() { m_clock.elapsedTime = 0.0f; }
    // The scripts' checkpoint hints, one after another: the hint at the cursor becomes the shown
    // one (at the end of the list none is, and the answer is false); PassCheckpointHint then
    // moves the cursor on.
    bool ShowHintAtCursor();
    void PassCheckpointHint() { ++m_checkpoints.hintCursor; }

    const SPLevelRacers& Racers() const { return m_racers; }
    const SPRouteProgress& Route() const { return m_route; }
    const SPLevelCheckpoints& Checkpoints() const { return m_checkpoints; }
    const SPRaceClock& Clock() const { return m_clock; }
    const SPLevelCameras& Cameras() const { return m_cameras; }
    const SPLevelMiniMap& Map() const { return m_map; }
    const SPLevelTrack& Track() const { return m_track; }

private:
    friend struct CPLevelParts;

    SPLevelRacers m_racers;
    SPRouteProgress m_route;
    SPLevelCheckpoints m_checkpoints;
    SPRaceClock m_clock;
    SPLevelCameras m_cameras;
    SPLevelMiniMap m_map;
    SPLevelTrack m_track;

    // Parts of the race frame, in the order the frame runs them.
    void CountElapsedTime(float dt);
    void DecideResult();
    void UpdateCheckpointTimeout(float dt);
    void AdvanceRaceClock(float dt);
    void AdvanceShowcaseClock();
    void ReportTimeOut();
    void StepLevelObjects();
    void FollowHuman(float dt);
    void HeadHuman();
    void FindRouteAngleAtHuman();
    void CoolDown(float dt);
    void UpdateCheckpoints();
    void CentreRadialBlur();
    void HandOverVisibleObjects(CPRenderBlock* block, CPPerspectiveCamera* view);
    void DrawOpponentsAndPutBackLostOnes(CPRenderBlock* block, CPPerspectiveCamera* view);
    void CountFrame();
    void SwayFlags(float dt);
    void DriveOpponents(float dt);
    void UpdateCheckpoint(int index, bool& passedThisFrame);
    void AdvanceCheckpointMarker(float dt);
    void HandOverLevel(CPRenderBlock* block);
    void MeasureOpponentLaps();
    void ShowFlagB(const SPCheckpoint& checkpoint, bool visible);

    // The steps of Load.
    bool LoadSteps(const std::string& name, bool singleMode, bool timeMode);
    bool LoadFailed(const std::string& why);
    void LoadResets(const std::string& name, bool singleMode, bool timeMode);
    void LoadHeaderAndLight(const std::string& name, const SPLevelFile& file);
    void LoadObject(const SPLevelObjectRecord& record);
    void LoadPlacedObject(const SPLevelObjectRecord& record, const SPLevelRecordName& parsed);
    void LoadSplines(const SPLevelFile& file);
    void LoadTerrain(const std::string& name);
    bool LoadRoadAndWorld();
    void PlaceArrowSigns();
    void BuildObjectTree();
    void OrderCheckpoints();
    void PlaceFinish();

    static CPLevel* s_instance;

    bool m_loaded = false;
    bool m_started = false;
    std::string m_loadError;
    SPLevelLoadTimes m_loadTimes;
    D3DXMATRIX m_planarShadowMatrix;
    bool m_hasShadowMatrix = false;

    // ---- racers and cameras of the load, the start camera (Level/LevelRacers.cpp, View/StartCamera.cpp)
public:
    // The human's camera setting for a camera mode: 0 the first setting, 1 the second, 2 the
    // first seen from the car-fixed external view. Also the rule of the scripts' camera switch.
    void SelectCameraSetting(int mode);
    // One frame of the start camera's flight at race time t: the eye along the smoothed points
    // (from the last towards the first) and the look direction eased towards the route ahead,
    // turning to the human's car in the flight's last seconds.
    void UpdateStartCamera(float t, D3DXVECTOR3& eye, D3DXVECTOR3& look, float dt);
    // The start sequence's frame for the race rules: the flight, then the swing around the
    // human's car, then (once per race) the start moment that hands over to the race camera.
    void UpdateStartSequence(float dt);
    // The heading angle of the racer's forward direction (0 for none).
    static float HeadingOf(const CPGameObject* racer);

private:
    bool LoadRacers();
    void LoadStartLine(const SPStartPlace& humanPlace);
    void LoadOpponent(int index, const SPStartPlace& place, std::array<int, 4>& familyUses);
    void LoadHuman(const SPStartPlace& place);
    void LoadStartCameraPoints(const D3DXVECTOR3& start);
    void LoadRaceTail();
};

// The scene-object helpers of the level's code.
// Sets the static flag (the one SetScript clears) on the object and every child, recursively.
void SetScriptFlagRecursive(CPGameObject& object, bool value);
// Sets the casts-shadow flag on the object, its attached objects and every child, recursively.
void SetShadowBoundsRecursive(CPGameObject& object, bool value);
// Multiplies every vertex position of the meshes of the object's whole tree by the matrix.
void ApplyMatrixToGeometry(CPGameObject& object, const D3DXMATRIX& matrix);
