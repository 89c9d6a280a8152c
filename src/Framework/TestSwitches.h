#pragma once
// The switches of reproducible and observed runs, as the program reads them from its
// environment at start:
//   KORVAXA_FIXED_STEP=1          every pass lasts 1/60 s of a clock that starts at a fixed time;
//                                 another whole number n (2 to 1000) makes every pass 1/n s
//   KORVAXA_FILE_TRACE=<file>     every data-file look-up and log line is appended to the file
//   KORVAXA_INPUT_SCRIPT=<file>   timed key, pointer and button events enter through the window
//                                 system's event queue (Platform/Window/InputScript.h has the form)
//   KORVAXA_FRAME_STATS=<file>    a line per pass of the main loop: its wall time, the process's
//                                 CPU time and the wall time of each task priority (bench/game)
// A value that makes no sense is ignored with one log line; an absent or empty one leaves the
// switch off silently.

constexpr const char* kFixedStepSwitch = "KORVAXA_FIXED_STEP";
constexpr const char* kFileTraceSwitch = "KORVAXA_FILE_TRACE";
constexpr const char* kInputScriptSwitch = "KORVAXA_INPUT_SCRIPT";
constexpr const char* kFrameStatsSwitch = "KORVAXA_FRAME_STATS";

// "1" installs the fixed-step clock of 1/60 s a pass (for the rest of the process), a whole number
// n from 2 to 1000 the one of 1/n s a pass, "0" leaves the machine's clock. True when the
// fixed-step clock is now in use.
bool ApplyFixedStepSwitch(const char* value);
// Opens the file trace at that path of the machine. True when the trace is open.
bool ApplyFileTraceSwitch(const char* value);
// Reads the input script at that path of the machine and installs it, timed by the frame
// timer's unscaled clock (g_clockTime): on the fixed step that is 1/60 s a pass, pause or not.
// Each line that makes no sense is logged with the file and line and left out. True when a
// script is installed (also one with no event left).
bool ApplyInputScriptSwitch(const char* value);
// Writes the frame statistics into the file (made anew) from the first pass of the main loop on:
//   pass <n> end_us <e> wall_us <w> cpu_us <c> gc_us <g> <priority>:<us> ...
// one line per pass, written out at its end (end_us: the steady clock of the machine, which other
// processes share, at the end of the pass). The CPU time is the whole process's (the software
// renderer's threads included); the priorities are those of Framework/TaskPriorities.h, each with
// the wall time its tasks took together. True when the file is open.
bool ApplyFrameStatsSwitch(const char* value);
// Stops the frame statistics and closes their file (the end of a test; a run keeps them to its end).
void CloseFrameStats();
