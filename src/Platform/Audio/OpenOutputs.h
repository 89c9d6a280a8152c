#pragma once
// The process's open sound outputs: the sound effects' device and each music stream's device.
// Each registers how it closes itself while it is open. Whatever still holds an output when the
// process ends (a sound a level kept, a music player nobody deleted, a script's os.exit, the
// window system's fatal error handler calling exit), the outputs are closed before the sound
// library's own clean-up runs: a stream's thread is joined, its sources, buffers and context go
// and its device is closed. The sound library checks at unload that nothing is left open, and a
// stream thread still calling it then stops the process in one of its locks.

#include <functional>

namespace Platform::Audio {

// Registers an open output; answers the token to unregister it with. The first registration
// arranges for CloseAllOutputs to run when the process exits normally (exit or a return from
// main).
int RegisterOpenOutput(std::function<void()> close);
// The output has closed itself (a no-op for an unknown token).
void UnregisterOpenOutput(int token);
// Closes every output still open, the newest first; each closer unregisters its output. Answers
// how many there were. Safe to call more than once and from the exit handler.
int CloseAllOutputs();
// How many outputs are open now.
int OpenOutputCount();

} // namespace Platform::Audio
