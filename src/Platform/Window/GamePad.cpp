#include "Platform/Window/GamePad.h"

#include <SDL.h>

#include <algorithm>

namespace Platform {

namespace {

IGamePad* g_pad = nullptr;

SDL_GameController* Controller(void* p) { return static_cast<SDL_GameController*>(p); }

bool StartControllers(std::string* error) {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    return true;
}

// The virtual pad: the device index SDL gave it and the joystick opened to set its values.
SDL_Joystick* g_virtualJoystick = nullptr;
int g_virtualIndex = -1;

} // namespace

int ScalePadAxis(int sdlValue) {
    const int v = std::clamp(sdlValue, -32767, 32767);
    // Rounded to the nearest, so the stick at rest reads 0 and at either end +-1000.
    return v >= 0 ? (v * kPadAxisRange + 16383) / 32767 : -((-v * kPadAxisRange + 16383) / 32767);
}

SdlGamePad::~SdlGamePad() {
    if (GetGamePad() == this) SetGamePad(nullptr);
    Close();
    // The subsystem stays up for the process: a virtual pad or another reader may still use it.
}

bool SdlGamePad::Start(std::string* error) {
    if (!StartControllers(error)) return false;
    m_started = true;
    OpenFirst();
    return true;
}

void SdlGamePad::OpenFirst() {
    if (!m_started || m_controller) return;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(i);
        if (!controller) continue;
        m_controller = controller;
        m_instanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        return;
    }
}

void SdlGamePad::Close() {
    // A subsystem shut down already closed every controller.
    if (m_controller && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_GameControllerClose(Controller(m_controller));
    m_controller = nullptr;
    m_instanceId = -1;
}

void SdlGamePad::OnDeviceAdded(int) { OpenFirst(); }

void SdlGamePad::OnDeviceRemoved(int instanceId) {
    if (!m_controller || instanceId != m_instanceId) return;
    Close();
    OpenFirst();
}

void SdlGamePad::Poll(PadState& out) {
    out = PadState{};
    // A pad that went without its event reaching us (the event queue full, or read elsewhere).
    if (m_controller && !SDL_GameControllerGetAttached(Controller(m_controller))) {
        Close();
        OpenFirst();
    }
    if (!m_controller) return;
    SDL_GameController* c = Controller(m_controller);
    out.connected = true;
    for (int b = 0; b < kPadButtonCount; ++b)
        out.buttons[static_cast<std::size_t>(b)] =
            SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0;
    for (int a = 0; a < kPadAxisCount; ++a)
        out.axes[static_cast<std::size_t>(a)] =
            ScalePadAxis(SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a)));
}

std::string SdlGamePad::PadName() const {
    if (!m_controller) return std::string();
    const char* name = SDL_GameControllerName(Controller(m_controller));
    return name ? name : "";
}

void SetGamePad(IGamePad* pad) { g_pad = pad; }
IGamePad* GetGamePad() { return g_pad; }

bool AttachVirtualPad(std::string* error) {
    if (g_virtualJoystick) return true;
    // A program drives this pad, not a hand at a focused window: its input counts whichever
    // window has the focus (or none, under a headless video driver).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!StartControllers(error)) return false;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // A game-controller-type virtual joystick gets SDL's standard mapping, button for button and
    // axis for axis in the order above.
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kPadAxisCount;
    desc.nbuttons = kPadButtonCount;
    desc.name = "Korvaxa virtual pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick) {
        if (error) *error = SDL_GetError();
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    g_virtualJoystick = joystick;
    g_virtualIndex = index;
    // The triggers rest at the low end of the joystick's range.
    SetVirtualPadAxis(kPadLeftTrigger, 0);
    SetVirtualPadAxis(kPadRightTrigger, 0);
    return true;
}

bool DetachVirtualPad() {
    if (!g_virtualJoystick) return false;
    const SDL_JoystickID id = SDL_JoystickInstanceID(g_virtualJoystick);
    SDL_JoystickClose(g_virtualJoystick);
    g_virtualJoystick = nullptr;
    // The device index may have moved since it was attached: find it again by its instance id.
    int index = g_virtualIndex;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) index = i;
    g_virtualIndex = -1;
    return SDL_JoystickDetachVirtual(index) == 0;
}

bool VirtualPadAttached() { return g_virtualJoystick != nullptr; }

bool SetVirtualPadButton(int button, bool down) {
    if (!g_virtualJoystick || button < 0 || button >= kPadButtonCount) return false;
    return SDL_JoystickSetVirtualButton(g_virtualJoystick, button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

bool SetVirtualPadAxis(int axis, int value) {
    if (!g_virtualJoystick || axis < 0 || axis >= kPadAxisCount) return false;
    long sdl;
    if (axis == kPadLeftTrigger || axis == kPadRightTrigger) {
        // A trigger's 0 .. 1000 on the joystick's whole range, as SDL reads a trigger back.
        const long t = std::clamp(value, 0, kPadAxisRange);
        sdl = -32768 + (t * 65535 + kPadAxisRange / 2) / kPadAxisRange;
    } else {
        const long v = std::clamp(value, -kPadAxisRange, kPadAxisRange);
        sdl = (v * 32767) / kPadAxisRange;
    }
    return SDL_JoystickSetVirtualAxis(g_virtualJoystick, axis, static_cast<Sint16>(sdl)) == 0;
}

} // namespace Platform
