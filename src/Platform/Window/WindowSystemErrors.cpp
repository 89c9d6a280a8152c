/*
 * Keeps the X error handler and watches the game's X window. OnWindowSystemError counts and
 * reports errors, and marks the window lost when an error names the watched id.
 * IsGameWindowDestroyedEvent marks it lost from a DestroyNotify event. WatchGameWindow sets the id
 * and clears the lost flag, and GameWindowLost reads that flag.
 */
#include "Platform/Window/WindowSystemErrors.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace Platform {

namespace {

// Enough to say what went wrong without filling the log when every frame fails the same way.
constexpr int kReportedErrors = 5;

// A value of 0 means no window is watched, so no error or event is taken as the game window's
// loss.
std::atomic<unsigned long> g_watched{0};
std::atomic<bool> g_lost{false};
std::atomic<int> g_errors{0};
bool g_installed = false;

int OnWindowSystemError(Display* display, XErrorEvent* error) {
    // Every error is counted, but only the first five are printed. Returning 0 lets the program
    // carry on.
    const int count = ++g_errors;
    const unsigned long watched = g_watched.load();
    if (watched != 0 && error->resourceid == watched) g_lost = true;
    if (count <= kReportedErrors) {
        char text[256] = "";
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr,
                     "Korvaxa: the window system refused a request (%s; request %d.%d, resource 0x%lx)%s; the game "
                     "goes on.\n",
                     text, error->request_code, error->minor_code, error->resourceid,
                     watched != 0 && error->resourceid == watched ? ": the game window is gone" : "");
    }
    return 0;
}

} // namespace

void InstallWindowSystemErrorHandler() {
    if (g_installed) return;
    g_installed = true;
    XSetErrorHandler(OnWindowSystemError);
}

void WatchGameWindow(HWND window) {
    unsigned long id = 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) && info.subsystem == SDL_SYSWM_X11)
        id = info.info.x11.window;
    g_watched = id;
    g_lost = false;
    if (id != 0) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool GameWindowLost() { return g_lost.load(); }

bool WindowShowsAlpha(HWND window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return true;
    // A depth of 32 gives true; a depth of 24 gives false.
    return attributes.depth > 24;
}

bool IsGameWindowDestroyedEvent(const void* sdlEvent) {
    const auto* e = static_cast<const SDL_Event*>(sdlEvent);
    if (e->type != SDL_SYSWMEVENT || !e->syswm.msg || e->syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e->syswm.msg->msg.x11.event;
    const unsigned long watched = g_watched.load();
    if (x.type != DestroyNotify || watched == 0 || x.xdestroywindow.window != watched) return false;
    g_lost = true;
    return true;
}

int WindowSystemErrorCount() { return g_errors.load(); }

} // namespace Platform
