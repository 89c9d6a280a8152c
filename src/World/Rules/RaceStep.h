#pragma once
// The steps of one level update (CPLevel::Update, Rules/RaceRules.cpp), in the order they run.
// The step observer sees each one as it begins, so tests can check that a command left from
// the step that owns it.
enum class ERaceStep : int {
    FetchRenderBlock = 1, // the renderer's block the level hands its objects to
    UpdatePlace,          // the human's place among the racers
    SwayFlags,            // checkpoint flags sway as racers pass ("rolling" on)
    CountElapsed,         // the elapsed race time, capped per frame
    DecideResult,         // finish, place and the result commands, once
    CheckpointTimeout,    // the checkpoint clock runs out
    RaceClock,            // race time and time left
    TimeTable,            // laps counted and the human's lap times
    ShowcaseClock,        // the showcase camera's clock
    TimeOut,              // "level_failed" once the time is up
    LevelObjects,         // every third frame, the level's animated objects step
    HumanUpdate,          // the human racer's own update
    FeedCamera,           // the race camera gets the human car's speed and motion
    DriveOpponents,       // the opponents' controls reach their cars
    HumanHeading,         // the human's heading; after the race a computer driver takes over
    RouteAngle,           // the route's angle at the human
    Cooldown,             // the message cool-down
    Checkpoints,          // mini-map checkpoints and the passing of each checkpoint
    CameraView,           // the camera view and the start sequence
    BlurCentre,           // the radial blur's centre, the point far ahead of the car
    CameraUpdate,         // the race camera moves
    MiniMap,              // the mini map is drawn
    SortedObjects,        // the arrow signs, sorted by distance
    CheckpointMarker,     // the next checkpoint's marker turns
    FixedObjects,         // checkpoint, finish and terrain objects handed to the renderer
    VisibleObjects,       // the level's objects in the view handed to the renderer
    Opponents,            // opponents drawn; a lost driver out of view is put back
    HumanRender,          // the human's car drawn
    HandOver,             // the level's tree handed to the renderer
    LightSources,         // the lens flares' light sources
    FrameCounter,         // the frame counter that spreads per-opponent work
};
constexpr int kRaceStepCount = static_cast<int>(ERaceStep::FrameCounter);
