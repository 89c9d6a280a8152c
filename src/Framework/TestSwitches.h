#pragma once
// The switches of reproducible and observed runs, as the program reads them from its
// environment at start:
//   KORVAXA_FIXED_STEP=1          every pass lasts 1/60 s of a clock that starts at a fixed time
//   KORVAXA_FILE_TRACE=<file>     every data-file look-up and log line is appended to the file
//   KORVAXA_FRAME_STATS=<file>    a line per pass of the main loop: its wall time, the process's
//                                 CPU time and the wall time of each task priority (bench/game)
// A value that makes no sense is ignored with one log line; an absent or empty one leaves the
// switch off silently.

constexpr const char* kFixedStepSwitch = "KORVAXA_FIXED_STEP";
constexpr const char* kFileTraceSwitch = "KORVAXA_FILE_TRACE";
constexpr const char* kFrameStatsSwitch = "KORVAXA_FRAME_STATS";

// "1" installs the fixed-step clock (for the rest of the process), "0" leaves the machine's
// clock. True when the fixed-step clock is now in use.
bool ApplyFixedStepSwitch(const char* value);
// Opens the file trace at that path of the machine. True when the trace is open.
bool ApplyFileTraceSwitch(const char* value);
// Writes the frame statistics into the file (made anew) from the first pass of the main loop on:
//   pass <n> end_us <e> wall_us <w> cpu_us <c> gc_us <g> <priority>:<us> ...
// one line per pass, written out at its end (end_us: the steady clock of the machine, which other
// processes share, at the end of the pass). The CPU time is the whole process's (the software
// renderer's threads included); the priorities are those of Framework/TaskPriorities.h, each with
// the wall time its tasks took together. True when the file is open.
bool ApplyFrameStatsSwitch(const char* value);
// Stops the frame statistics and closes their file (the end of a test; a run keeps them to its end).
void CloseFrameStats();
