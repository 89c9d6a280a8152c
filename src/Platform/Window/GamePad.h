#pragma once
// The game controller as the input task reads it: a standard pad (SDL2's game controller layout)
// polled once per pass into a state of buttons and axes, the axes ranged -1000 to 1000 (the
// triggers 0 to 1000). One pad is used at a time: the first one found, or the next one plugged in
// after it was pulled out. Without a pad the state reads as nothing pressed, so input goes on
// from the keyboard alone.
//
// Two devices: the SDL2 pad, told of pads coming and going by the SDL2 message source, and a
// headless pad whose state tests set by hand. A virtual pad (SDL's virtual joystick) lets tests
// and timed input scripts play the SDL2 path without hardware.

#include <array>
#include <cstdint>
#include <string>

namespace Platform {

// The buttons in SDL2's game controller order (A, B, X, Y, Back, Guide, Start, left stick, right
// stick, left shoulder, right shoulder, D-pad up, down, left, right, misc, four paddles, touchpad).
enum PadButton : int {
    kPadA = 0,
    kPadB,
    kPadX,
    kPadY,
    kPadBack,
    kPadGuide,
    kPadStart,
    kPadLeftStick,
    kPadRightStick,
    kPadLeftShoulder,
    kPadRightShoulder,
    kPadDpadUp,
    kPadDpadDown,
    kPadDpadLeft,
    kPadDpadRight,
    kPadMisc,
    kPadPaddle1,
    kPadPaddle2,
    kPadPaddle3,
    kPadPaddle4,
    kPadTouchpad,
    kPadButtonCount
};

// The axes in SDL2's order; a stick's y grows downwards.
enum PadAxis : int {
    kPadLeftX = 0,
    kPadLeftY,
    kPadRightX,
    kPadRightY,
    kPadLeftTrigger,
    kPadRightTrigger,
    kPadAxisCount
};

constexpr int kPadAxisRange = 1000;

struct PadState {
    bool connected = false;
    std::array<bool, kPadButtonCount> buttons{};
    std::array<int, kPadAxisCount> axes{}; // -1000 .. 1000; triggers 0 .. 1000
};

// An SDL axis value (-32768 .. 32767) on the -1000 .. 1000 range, both ends reached.
int ScalePadAxis(int sdlValue);

class IGamePad {
public:
    virtual ~IGamePad() = default;
    // This pass's state; a state with nothing pressed and connected false when no pad is there.
    virtual void Poll(PadState& out) = 0;
};

class HeadlessGamePad : public IGamePad {
public:
    void Poll(PadState& out) override { out = m_state; }
    void Plug() { m_state.connected = true; }
    // Pulled out: whatever was held lets go.
    void Unplug() { m_state = PadState{}; }
    void SetButton(int button, bool down) {
        if (button >= 0 && button < kPadButtonCount) m_state.buttons[static_cast<std::size_t>(button)] = down;
    }
    void SetAxis(int axis, int value) {
        if (axis >= 0 && axis < kPadAxisCount) m_state.axes[static_cast<std::size_t>(axis)] = value;
    }

private:
    PadState m_state;
};

// The pad of SDL2's game controller subsystem.
class SdlGamePad : public IGamePad {
public:
    SdlGamePad() = default;
    ~SdlGamePad() override;
    SdlGamePad(const SdlGamePad&) = delete;
    SdlGamePad& operator=(const SdlGamePad&) = delete;

    // Starts the game controller subsystem and opens the first pad attached. False with SDL's
    // reason when the subsystem cannot start (the game then plays without a pad).
    bool Start(std::string* error = nullptr);
    // From SDL's SDL_CONTROLLERDEVICEADDED (a device index) and SDL_CONTROLLERDEVICEREMOVED (an
    // instance id): a pad plugged in is taken when none is in use; the one in use pulled out is
    // closed, and another attached one is taken in its place.
    void OnDeviceAdded(int deviceIndex);
    void OnDeviceRemoved(int instanceId);
    void Poll(PadState& out) override;
    bool HasPad() const { return m_controller != nullptr; }
    std::string PadName() const;

private:
    void OpenFirst();
    void Close();

    void* m_controller = nullptr; // SDL_GameController*
    int m_instanceId = -1;
    bool m_started = false;
};

// The pad the input task reads (not owned); null until the application installs one.
void SetGamePad(IGamePad* pad);
IGamePad* GetGamePad();

// A virtual standard pad on SDL's virtual joystick, for tests and timed input scripts. Attaching
// starts the game controller subsystem when needed; SDL reports the pad as plugged in. Values
// are on the pad's ranges (-1000 .. 1000). False when SDL refuses or no virtual pad is attached.
bool AttachVirtualPad(std::string* error = nullptr);
bool DetachVirtualPad();
bool VirtualPadAttached();
bool SetVirtualPadButton(int button, bool down);
bool SetVirtualPadAxis(int axis, int value);

} // namespace Platform
