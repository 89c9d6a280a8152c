#include "Platform/Window/InputScript.h"

#include <SDL.h>

#include "Platform/Window/GamePad.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace Platform {

namespace {

InputScriptPlayer* g_player = nullptr;
std::function<double()> g_clock;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The next blank-separated word of text, taken off its front.
std::string_view NextWord(std::string_view& text) {
    text = Trim(text);
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

bool ParseSeconds(std::string_view word, double& seconds) {
    const auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), seconds);
    return !word.empty() && status == std::errc() && end == word.data() + word.size() && std::isfinite(seconds) &&
           seconds >= 0.0;
}

// Window pixels as a mouse message carries them: 0 .. 32767.
bool ParsePixel(std::string_view word, int& value) {
    const auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), value);
    return !word.empty() && status == std::errc() && end == word.data() + word.size() && value >= 0 && value <= 32767;
}

int ButtonFromName(std::string_view name) {
    if (name == "left") return SDL_BUTTON_LEFT;
    if (name == "right") return SDL_BUTTON_RIGHT;
    if (name == "middle") return SDL_BUTTON_MIDDLE;
    return 0;
}

int PadButtonFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, int> kButtons[] = {
        {"a", kPadA},
        {"b", kPadB},
        {"x", kPadX},
        {"y", kPadY},
        {"back", kPadBack},
        {"guide", kPadGuide},
        {"start", kPadStart},
        {"leftstick", kPadLeftStick},
        {"rightstick", kPadRightStick},
        {"lb", kPadLeftShoulder},
        {"rb", kPadRightShoulder},
        {"dpad_up", kPadDpadUp},
        {"dpad_down", kPadDpadDown},
        {"dpad_left", kPadDpadLeft},
        {"dpad_right", kPadDpadRight},
    };
    for (const auto& [n, b] : kButtons)
        if (n == name) return b;
    return -1;
}

int PadAxisFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, int> kAxes[] = {{"leftx", kPadLeftX},    {"lefty", kPadLeftY},
                                                                 {"rightx", kPadRightX},  {"righty", kPadRightY},
                                                                 {"lt", kPadLeftTrigger}, {"rt", kPadRightTrigger}};
    for (const auto& [n, a] : kAxes)
        if (n == name) return a;
    return -1;
}

std::uint32_t ButtonMask(int button) { return SDL_BUTTON(static_cast<std::uint32_t>(button)); }

} // namespace

std::vector<InputScriptEvent> ParseInputScript(const std::string& text, std::vector<InputScriptProblem>* problems) {
    std::vector<InputScriptEvent> events;
    auto problem = [&](int line, std::string reason) {
        if (problems) problems->push_back(InputScriptProblem{line, std::move(reason)});
    };
    std::size_t start = 0;
    int lineNumber = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lineNumber;
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const std::size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty()) {
            if (end == text.size()) break;
            continue;
        }
        InputScriptEvent event;
        event.line = lineNumber;
        const std::string_view time = NextWord(line);
        if (!ParseSeconds(time, event.seconds)) {
            problem(lineNumber, "\"" + std::string(time) + "\" is not a time of 0 or more seconds");
            continue;
        }
        const std::string_view command = NextWord(line);
        const std::string_view rest = Trim(line);
        if (command == "key_down" || command == "key_up") {
            event.kind = command == "key_down" ? InputEventKind::KeyDown : InputEventKind::KeyUp;
            const std::string name(rest);
            const SDL_Scancode scancode = name.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(name.c_str());
            if (scancode == SDL_SCANCODE_UNKNOWN) {
                problem(lineNumber, "\"" + name + "\" is not a key name");
                continue;
            }
            event.scancode = scancode;
        } else if (command == "mouse_move") {
            event.kind = InputEventKind::MouseMove;
            std::string_view words = rest;
            const std::string_view x = NextWord(words);
            const std::string_view y = NextWord(words);
            if (!ParsePixel(x, event.x) || !ParsePixel(y, event.y) || !Trim(words).empty()) {
                problem(lineNumber, "mouse_move needs two pixel positions, x and y, of 0 or more");
                continue;
            }
        } else if (command == "button_down" || command == "button_up") {
            event.kind = command == "button_down" ? InputEventKind::ButtonDown : InputEventKind::ButtonUp;
            event.button = ButtonFromName(rest);
            if (event.button == 0) {
                problem(lineNumber, "\"" + std::string(rest) + "\" is not a button (left, right or middle)");
                continue;
            }
        } else if (command == "pad_plug" || command == "pad_unplug") {
            event.kind = command == "pad_plug" ? InputEventKind::PadPlug : InputEventKind::PadUnplug;
            if (!rest.empty()) {
                problem(lineNumber, std::string(command) + " takes nothing more");
                continue;
            }
        } else if (command == "pad_down" || command == "pad_up") {
            event.kind = command == "pad_down" ? InputEventKind::PadDown : InputEventKind::PadUp;
            event.padControl = PadButtonFromName(rest);
            if (event.padControl < 0) {
                problem(lineNumber, "\"" + std::string(rest) + "\" is not a pad button");
                continue;
            }
        } else if (command == "pad_axis") {
            event.kind = InputEventKind::PadAxis;
            std::string_view words = rest;
            const std::string_view axis = NextWord(words);
            const std::string_view value = NextWord(words);
            event.padControl = PadAxisFromName(axis);
            const auto [valueEnd, status] = std::from_chars(value.data(), value.data() + value.size(), event.padValue);
            const bool numeric = !value.empty() && status == std::errc() && valueEnd == value.data() + value.size();
            if (event.padControl < 0 || !numeric || event.padValue < -kPadAxisRange || event.padValue > kPadAxisRange ||
                !Trim(words).empty()) {
                problem(lineNumber, "pad_axis needs an axis (leftx, lefty, rightx, righty, lt, rt) and a value "
                                    "from -1000 to 1000");
                continue;
            }
        } else {
            problem(lineNumber, "\"" + std::string(command) +
                                    "\" is not an event (key_down, key_up, mouse_move, button_down, button_up, "
                                    "pad_plug, pad_unplug, pad_down, pad_up, pad_axis)");
            continue;
        }
        events.push_back(event);
        if (end == text.size()) break;
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const InputScriptEvent& a, const InputScriptEvent& b) { return a.seconds < b.seconds; });
    return events;
}

int InputScriptPlayer::PushDue(double now, std::uint32_t windowId) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return 0;
    int pushed = 0;
    while (m_next < m_events.size() && m_events[m_next].seconds <= now) {
        const InputScriptEvent& source = m_events[m_next++];
        SDL_Event e{};
        switch (source.kind) {
        case InputEventKind::KeyDown:
        case InputEventKind::KeyUp: {
            const bool down = source.kind == InputEventKind::KeyDown;
            const auto scancode = static_cast<SDL_Scancode>(source.scancode);
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = windowId;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = scancode;
            e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
            if (scancode == SDL_SCANCODE_LSHIFT) m_leftShift = down;
            if (scancode == SDL_SCANCODE_RSHIFT) m_rightShift = down;
            const bool shifted = m_leftShift || m_rightShift;
            e.key.keysym.mod = static_cast<Uint16>(shifted ? KMOD_SHIFT : KMOD_NONE);
            if (SDL_PushEvent(&e) > 0) ++pushed;
            // A key that types a character types it as the keyboard would, after the key event.
            const SDL_Keycode key = e.key.keysym.sym;
            if (down && key >= 32 && key < 127) {
                char c = static_cast<char>(key);
                if (shifted && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                SDL_Event text{};
                text.type = SDL_TEXTINPUT;
                text.text.windowID = windowId;
                text.text.text[0] = c;
                if (SDL_PushEvent(&text) > 0) ++pushed;
            }
            break;
        }
        case InputEventKind::MouseMove:
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = windowId;
            e.motion.state = m_buttons;
            e.motion.x = source.x;
            e.motion.y = source.y;
            e.motion.xrel = source.x - m_x;
            e.motion.yrel = source.y - m_y;
            m_x = source.x;
            m_y = source.y;
            if (SDL_PushEvent(&e) > 0) ++pushed;
            break;
        case InputEventKind::ButtonDown:
        case InputEventKind::ButtonUp: {
            const bool down = source.kind == InputEventKind::ButtonDown;
            if (down)
                m_buttons |= ButtonMask(source.button);
            else
                m_buttons &= ~ButtonMask(source.button);
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = windowId;
            e.button.button = static_cast<Uint8>(source.button);
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = m_x;
            e.button.y = m_y;
            if (SDL_PushEvent(&e) > 0) ++pushed;
            break;
        }
        // The pad's events set the virtual pad; SDL reports its changes at the next pump.
        case InputEventKind::PadPlug:
            if (AttachVirtualPad()) ++pushed;
            break;
        case InputEventKind::PadUnplug:
            if (DetachVirtualPad()) ++pushed;
            break;
        case InputEventKind::PadDown:
        case InputEventKind::PadUp:
            if (SetVirtualPadButton(source.padControl, source.kind == InputEventKind::PadDown)) ++pushed;
            break;
        case InputEventKind::PadAxis:
            if (SetVirtualPadAxis(source.padControl, source.padValue)) ++pushed;
            break;
        }
    }
    return pushed;
}

void SetInputScript(InputScriptPlayer* player, std::function<double()> clock) {
    g_player = player;
    g_clock = player ? std::move(clock) : std::function<double()>();
}

InputScriptPlayer* GetInputScript() { return g_player; }

void PushScriptedInput(std::uint32_t windowId) {
    if (g_player && g_clock) g_player->PushDue(g_clock(), windowId);
}

} // namespace Platform
