#pragma once
// Errors of the X window system. Xlib's own handler ends the process with status 1 on any error,
// and SDL hands every error on to the handler that was in place before its own: a request on a
// window that someone else has destroyed (a desktop that closes the game's window that way, or
// a request the input extension makes after it is gone) would end the game with nothing saved.
// Here an error is reported on stderr (the first few) and otherwise ignored; an error that names
// the game's window means the window is gone, which the message source turns into a close.

#include "Platform/Base/WinTypes.h"

namespace Platform {

// Puts the handler in place; before SDL's video starts, so that SDL's handler passes errors on
// to it. Harmless where the video is not X.
void InstallWindowSystemErrorHandler();
// Watches the game's SDL window: its loss is a close. Asks SDL for the window system's own events
// so that the window's destruction is seen. Null stops watching.
void WatchGameWindow(HWND window);
// True once the watched window was destroyed, or an error named it.
bool GameWindowLost();
// Whether an SDL event (an SDL_Event) tells that the watched window was destroyed; such an event
// also marks the window lost.
bool IsGameWindowDestroyedEvent(const void* sdlEvent);
// How many errors the handler has seen (tests).
int WindowSystemErrorCount();

} // namespace Platform
