#pragma once
// Timed input for observed runs: a text file of key, pointer and button events, each at a time
// in seconds, that the SDL2 message source pushes into SDL's own event queue when the time has
// come, so they travel the path a person's input takes (keyboard state, window messages, the
// interface). One event a line, "#" starts a comment, blank lines are ignored:
//   <seconds> key_down <key name>      the key name as SDL knows it: Escape, Up, Left Ctrl, Space, P
//   <seconds> key_up <key name>
//   <seconds> mouse_move <x> <y>       window pixels
//   <seconds> button_down <left|right|middle>
//   <seconds> button_up <left|right|middle>
//   <seconds> pad_plug                 a virtual standard pad is plugged in (SDL's virtual joystick)
//   <seconds> pad_unplug               and pulled out
//   <seconds> pad_down <button>        a b x y back guide start leftstick rightstick lb rb
//   <seconds> pad_up <button>          dpad_up dpad_down dpad_left dpad_right
//   <seconds> pad_axis <axis> <value>  leftx lefty rightx righty lt rt; -1000 .. 1000 (triggers 0 ..)
// The pad's lines act on the virtual pad, so they travel SDL's game controller path as a real
// pad's would. A line that makes no sense is skipped with a problem naming its line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

enum class InputEventKind {
    KeyDown,
    KeyUp,
    MouseMove,
    ButtonDown,
    ButtonUp,
    PadPlug,
    PadUnplug,
    PadDown,
    PadUp,
    PadAxis
};

struct InputScriptEvent {
    double seconds = 0.0;
    InputEventKind kind = InputEventKind::KeyDown;
    int scancode = 0;   // SDL_Scancode of a key event
    int x = 0, y = 0;   // window pixels of a pointer move
    int button = 0;     // SDL_BUTTON_LEFT, _MIDDLE or _RIGHT of a button event
    int padControl = 0; // the pad's button or axis (Platform/Window/GamePad.h) of a pad event
    int padValue = 0;   // an axis's value, -1000 .. 1000
    int line = 0;       // where it stands in the file
};

struct InputScriptProblem {
    int line = 0;
    std::string reason;
};

// The events of a script's text in the order of their times (equal times keep the file's
// order); the lines that make no sense go to problems and are left out.
std::vector<InputScriptEvent> ParseInputScript(const std::string& text, std::vector<InputScriptProblem>* problems);

// Plays a parsed script: each call pushes into SDL's queue every event whose time has come
// (addressed to the window with that id) and keeps the pointer where the script last put it.
class InputScriptPlayer {
public:
    explicit InputScriptPlayer(std::vector<InputScriptEvent> events) : m_events(std::move(events)) {}
    // Pushes the events due at the time now; answers how many were pushed. Without video
    // nothing is pushed and nothing is used up.
    int PushDue(double now, std::uint32_t windowId);
    bool Finished() const { return m_next >= m_events.size(); }
    std::size_t Remaining() const { return m_events.size() - m_next; }

private:
    std::vector<InputScriptEvent> m_events;
    std::size_t m_next = 0;
    int m_x = 0, m_y = 0;
    std::uint32_t m_buttons = 0;
    bool m_leftShift = false, m_rightShift = false;
};

// The script the SDL2 message source plays (not owned) and the clock it is timed by, in seconds;
// null switches it off.
void SetInputScript(InputScriptPlayer* player, std::function<double()> clock);
InputScriptPlayer* GetInputScript();
// Pushes what is due of the installed script (the message source calls it before it takes
// SDL's events).
void PushScriptedInput(std::uint32_t windowId);

} // namespace Platform
