#pragma once
// Where every task of the kernel runs in a pass: a lower priority runs first, and tasks of equal
// priority run in the order they were added. One pass of a race frame, in order:
//
//   10    the global timer             measures the frame time (Framework/PGlobalTimer.cpp)
//   12    music, then input            polls the stream; reads keys and mouse, sends the bindings'
//                                      commands (Sound/PMusic.cpp, Input/NInput.cpp)
//   20    the script "main"            the menus and the race's own script (Script/PLuaScript.cpp)
//   100   the computer drivers         steer the opponents (World/Racers/PAITask.cpp)
//   200   the scene                    objects' scripts, key-frame animations and particle systems,
//                                      racers and shots (Scene/PGameObject.cpp)
//   400   physics                      steps the simulator in sixtieths (World/Binding/PPhysics.cpp)
//   450   interfaces                   the scripts of shown interface layouts (Game/ScriptApi/ScriptInterface.cpp)
//   500   the level                    the race rules, camera, mini map, the level's drawing
//                                      (World/Rules/RaceRules.cpp)
//   550   the shot manager             moves and hits the shots (World/Shots/PShotManager.cpp)
//   5000  any other task               the default of a task that was given none
//   9000  the particle manager         moves the particles, hands their batches over
//   10000 the renderer                 draws the groups, post effects, screen layer; presents
//
// The collector then deletes what the pass released (Framework/PTaskKernel.cpp). docs/FRAME.md
// walks the whole way from main() to a presented frame.
namespace TaskPriority {
constexpr int kTimer = 10;
constexpr int kMusic = 12;
// Added after the music task at the same priority, so it runs right after it.
constexpr int kInput = 12;
constexpr int kMainScript = 20;
constexpr int kDrivers = 100;
constexpr int kScene = 200;
constexpr int kPhysics = 400;
constexpr int kInterface = 450;
constexpr int kLevel = 500;
constexpr int kShots = 550;
constexpr int kDefault = 5000;
constexpr int kParticles = 9000;
constexpr int kRenderer = 10000;
} // namespace TaskPriority
