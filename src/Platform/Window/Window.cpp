/*
 * Wraps SDL2's video layer for the game: starting video, querying the primary display, creating
 * and destroying the OpenGL window, counting cursor shows and hides, and turning UTF-8 text into
 * code-page 1251 bytes. SdlMessageSource connects SDL's event queue to Win32-style messages:
 * PeekMessage calls Pump, which drains SDL's events into a private deque, and then hands back the
 * deque's front. Key events reach the SdlKeyboard during Pump, before any message about them is
 * read. SDL quits, close events, destroy events from the window system and a lost window all lead
 * to PostClose. The window functions call InitVideo themselves before touching SDL.
 */
#include "Platform/Window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "Platform/Base/LeakCheck.h"
#include "Platform/Window/InputScript.h"
#include "Platform/Window/WindowSystemErrors.h"

namespace Platform {

namespace {
// Starts at 0, so the cursor shows until a hide. The counter changes even before video starts, but
// it only affects the cursor on calls made once video is up.
int g_cursorCounter = 0;
} // namespace

// Installs the X error handler before SDL's video subsystem starts, which is the order that lets
// SDL's handler pass errors on to it. A second call returns at once and touches neither.
bool InitVideo(std::string* error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    ScopedDriverAllocations driver;
    InstallWindowSystemErrorHandler();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    return true;
}

std::vector<DisplayMode> ListDisplayModes() {
    std::vector<DisplayMode> modes;
    if (!InitVideo()) return modes;
    // Only display 0 is listed. A failed count is negative and runs no iterations. A mode that
    // cannot be read, or that has a zero size, is skipped without ending the list.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
        modes.push_back(DisplayMode{m.w, m.h, m.refresh_rate});
    }
    return modes;
}

bool UsableDisplayArea(int& width, int& height) {
    // Zeroed first, so every false return leaves 0 x 0.
    width = height = 0;
    if (!InitVideo()) return false;
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) return false;
    width = area.w;
    height = area.h;
    return true;
}

HWND CreateGameWindow(const char* title, int width, int height, bool windowed, bool hidden, std::string* error) {
    // The size is checked before video starts, so a bad size never initialises SDL.
    if (width <= 0 || height <= 0) {
        if (error) *error = "invalid window size";
        return nullptr;
    }
    if (!InitVideo(error)) return nullptr;
    ScopedDriverAllocations driver;
    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (!windowed) flags |= SDL_WINDOW_FULLSCREEN;
    // A window someone sees asks for a framebuffer that can hold the back buffer itself (eight
    // bits a channel with alpha, a 24-bit depth and 8-bit stencil buffer), so that the graphics
    // device draws into it and Present copies nothing; where the display has no such framebuffer,
    // the window takes SDL's defaults and the device copies the frame into it.
    const char* video = SDL_GetCurrentVideoDriver();
    // Only the offscreen driver counts as unseen; with no driver name the window is still treated
    // as seen.
    const bool seen = !video || std::strcmp(video, "offscreen") != 0;
    if (seen) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    }
    SDL_Window* window =
        SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    // The retry with SDL's default attributes happens only when the first attempt asked for the
    // framebuffer above; for an unseen window the first failure is final.
    if (!window && seen) {
        SDL_GL_ResetAttributes();
        window =
            SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    }
    if (!window) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    if (!windowed) {
        // Full screen at the configured size: the closest mode the display offers.
        SDL_DisplayMode wanted{SDL_PIXELFORMAT_UNKNOWN, width, height, 0, nullptr}, closest;
        // When SDL reports no close mode, the window's display mode is left as SDL set it.
        if (SDL_GetClosestDisplayMode(0, &wanted, &closest)) SDL_SetWindowDisplayMode(window, &closest);
    }
    return window;
}

void DestroyGameWindow(HWND window) {
    // A null handle is ignored, so destroying a window that was never made does nothing.
    if (!window) return;
    ScopedDriverAllocations driver;
    SDL_DestroyWindow(static_cast<SDL_Window*>(window));
}

void GetClientSize(HWND window, int& width, int& height) {
    // Zeroed first, so a null window gives 0 x 0.
    width = height = 0;
    if (window) SDL_GetWindowSize(static_cast<SDL_Window*>(window), &width, &height);
}

int ShowCursor(BOOL show) {
    // Each call moves the counter by one, and the cursor shows at 0 or above. For example, two
    // hides then one show leave -1, so the cursor stays hidden.
    g_cursorCounter += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(g_cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_cursorCounter;
}

int UnicodeToCp1251(char32_t c) {
    // Code points below 0x80 map to themselves. One run of 64 maps by offset, so 0x412 gives 0x412
    // - 0x410 + 0xC0 = 0xC2. Everything else goes through the table.
    if (c < 0x80) return static_cast<int>(c);
    if (c >= 0x410 && c <= 0x44F) return static_cast<int>(c - 0x410 + 0xC0);
    static constexpr char32_t kHigh[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
        0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
        0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
        0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
        0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    // A match at index i gives byte 0x80 + i; a code point found nowhere yields -1.
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == c) return 0x80 + i;
    return -1;
}

std::string Utf8ToCp1251(const std::string& utf8) {
    std::string out;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    // The lead byte's high bits give the sequence length and its payload bits, and each
    // continuation byte adds six more bits. For example, the bytes D0 92 give c = 0x10, then (0x10
    // << 6) | 0x12 = 0x412, which becomes byte 0xC2.
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            ++i;
            continue;
        } // stray continuation or invalid lead byte
        // A sequence cut off by the end of the text ends the conversion, so those last bytes are
        // dropped.
        if (i + len > n) break;
        bool valid = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cb = static_cast<unsigned char>(utf8[i + k]);
            if ((cb & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!valid) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read again as
            // a possible lead.
            ++i;
            continue;
        }
        i += len;
        const int byte = UnicodeToCp1251(c);
        // Characters the code page lacks are dropped, with nothing written in their place.
        if (byte >= 0) out.push_back(static_cast<char>(byte));
    }
    return out;
}

SdlMessageSource::SdlMessageSource(HWND window, SdlKeyboard* keyboard) : m_window(window), m_keyboard(keyboard) {
    // An id of 0 (no window) makes the event filters in Pump and QuitPending accept events of any
    // window.
    if (window) m_windowId = SDL_GetWindowID(static_cast<SDL_Window*>(window));
    // A window destroyed from outside is closed as the close button would.
    if (window) WatchGameWindow(window);
}

SdlMessageSource::~SdlMessageSource() {
    // The source is cleared only when it is this one, so another installed source stays in place.
    if (GetMessageSource() == this) SetMessageSource(nullptr);
}

void SdlMessageSource::PostClose() {
    // The flag keeps later SDL quits, close events and lost-window checks from queueing a second
    // WM_CLOSE.
    if (!m_closePosted) Post(WM_CLOSE, 0, 0);
    m_closePosted = true;
}

bool SdlMessageSource::QuitPending() {
    // A posted close or a lost window gives the answer without touching SDL's queue.
    if (m_closePosted || (m_window && GameWindowLost())) return true;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    SDL_Event events[64];
    // At most 64 waiting window events are inspected, and peeking leaves them in SDL's queue for
    // Pump.
    const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i) {
        const SDL_WindowEvent& w = events[i].window;
        if (w.event == SDL_WINDOWEVENT_CLOSE && (!m_windowId || w.windowID == m_windowId)) return true;
    }
    return false;
}

void SdlMessageSource::Post(UINT message, WPARAM wParam, LPARAM lParam) {
    // Every message carries the source's window handle and goes to the back, so PeekMessage
    // returns messages in the order they were posted.
    m_queue.push_back(MSG{m_window, message, wParam, lParam});
}

void SdlMessageSource::PostMouseMove() {
    const LPARAM pos = MakeLParam(m_cursorX, m_cursorY);
    // A waiting WM_MOUSEMOVE is updated in place and keeps its queue position. For example, moves
    // to (10,5) and then (12,7) before a read leave one message holding (12,7).
    for (MSG& m : m_queue) {
        if (m.message == WM_MOUSEMOVE) {
            m.lParam = pos;
            return;
        }
    }
    Post(WM_MOUSEMOVE, 0, pos);
}

void SdlMessageSource::Pump() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    // A test run's timed input joins SDL's queue here, behind what the window system sent.
    PushScriptedInput(m_windowId);
    SDL_Event e;
    // All of SDL's waiting events are drained in one pass; messages pile up in m_queue until
    // PeekMessage takes them one at a time.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: PostClose(); break;
        case SDL_SYSWMEVENT:
            if (IsGameWindowDestroyedEvent(&e)) PostClose();
            break;
        case SDL_WINDOWEVENT:
            if (m_windowId && e.window.windowID != m_windowId) break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: PostClose(); break;
            case SDL_WINDOWEVENT_MINIMIZED: Post(WM_SIZE, SIZE_MINIMIZED, 0); break;
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED: {
                int w = 0, h = 0;
                GetClientSize(m_window, w, h);
                Post(WM_SIZE, e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MakeLParam(w, h));
                break;
            }
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                if (m_keyboard) m_keyboard->SetFocus(true);
                Post(WM_ACTIVATE, WA_ACTIVE, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (m_keyboard) m_keyboard->SetFocus(false);
                Post(WM_ACTIVATE, WA_INACTIVE, 0);
                break;
            default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Events with a windowID of 0 are accepted as this window's.
            if (m_windowId && e.key.windowID && e.key.windowID != m_windowId) break;
            const bool down = e.type == SDL_KEYDOWN;
            // The keyboard learns of every key change at once, before any message about it is
            // read.
            if (m_keyboard) m_keyboard->OnSdlKey(e.key.keysym.scancode, down);
            if (down) {
                // Control characters that text input does not deliver.
                switch (e.key.keysym.sym) {
                case SDLK_RETURN:
                case SDLK_KP_ENTER: Post(WM_CHAR, 13, 0); break;
                case SDLK_BACKSPACE: Post(WM_CHAR, 8, 0); break;
                case SDLK_TAB: Post(WM_CHAR, 9, 0); break;
                case SDLK_ESCAPE: Post(WM_CHAR, 27, 0); break;
                default: break;
                }
            }
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            if (m_pad) m_pad->OnDeviceAdded(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (m_pad) m_pad->OnDeviceRemoved(e.cdevice.which);
            break;
        case SDL_TEXTINPUT: {
            if (m_windowId && e.text.windowID && e.text.windowID != m_windowId) break;
            // One WM_CHAR is posted per code-page byte; text with no representable characters
            // posts nothing.
            for (char c : Utf8ToCp1251(e.text.text)) Post(WM_CHAR, static_cast<unsigned char>(c), 0);
            break;
        }
        case SDL_MOUSEMOTION:
            if (m_windowId && e.motion.windowID && e.motion.windowID != m_windowId) break;
            m_cursorX = e.motion.x;
            m_cursorY = e.motion.y;
            PostMouseMove();
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (m_windowId && e.button.windowID && e.button.windowID != m_windowId) break;
            m_cursorX = e.button.x;
            m_cursorY = e.button.y;
            // Only the left button posts a message; other buttons still update the cursor
            // position.
            if (e.button.button == SDL_BUTTON_LEFT)
                Post(e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                     e.type == SDL_MOUSEBUTTONDOWN ? MK_LBUTTON : 0, MakeLParam(m_cursorX, m_cursorY));
            break;
        default: break;
        }
    }
    // The window went without an event that says so (a request on it failed).
    if (m_window && GameWindowLost()) PostClose();
}

bool SdlMessageSource::PeekMessage(MSG& out) {
    // Every call pumps, even when messages are already waiting, so new SDL events join behind
    // them.
    Pump();
    if (m_queue.empty()) return false;
    out = m_queue.front();
    m_queue.pop_front();
    return true;
}

void SdlMessageSource::GetCursorPosition(float& x, float& y) {
    // Gives the position from the last motion or button event of this window, or 0, 0 before any.
    x = static_cast<float>(m_cursorX);
    y = static_cast<float>(m_cursorY);
}

} // namespace Platform
