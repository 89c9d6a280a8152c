#include "Input/NInput.h"

#include "Framework/CommandRouter.h"
#include "Framework/PLog.h"
#include "Framework/StringUtils.h"
#include "Input/ActionsFile.h"
#include "Input/InterfaceBroadcasts.h"
#include "Input/KeyNames.h"
#include "Input/PadNames.h"
#include "Platform/Base/DXError.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/NumberText.h"
#include "Platform/Window/Messages.h"

#include <algorithm>
#include <unordered_set>

CNInput* CNInput::s_instance = nullptr;

namespace Input {
// A key (or pad control) that steers the menus besides whatever it is bound to: the
// "standart_action" it sends with ",1" on press and ",0" on release (none for up and down), and
// the interface broadcast on press and on release (none where null).
struct MenuKey {
    using Broadcast = void (IPInterfaceBroadcasts::*)();
    int code;
    const char* action;
    Broadcast press;
    Broadcast release;
};
} // namespace Input

namespace {

const std::string kActionListener = "action_listener";

void SendAction(const std::string& command, const std::string& params) {
    RouteCommandByCategory(kActionListener, command, params);
}

IPInterfaceBroadcasts* Broadcasts() { return GetInterfaceBroadcasts(); }

using Input::MenuKey;

// The interfaces' menus run top to bottom the other way round: Up asks for "menu_down". The
// numeric keypad doubles the arrows and Enter.
constexpr MenuKey kMenuKeys[] = {
    {DIK_ESCAPE, "escape", nullptr, nullptr},
    {DIK_BACK, "backspace", nullptr, nullptr},
    {DIK_RETURN, "enter", &IPInterfaceBroadcasts::BroadcastEnterDown, &IPInterfaceBroadcasts::BroadcastEnterUp},
    {DIK_NUMPADENTER, "enter", &IPInterfaceBroadcasts::BroadcastEnterDown, &IPInterfaceBroadcasts::BroadcastEnterUp},
    {DIK_LEFT, "left", &IPInterfaceBroadcasts::BroadcastMenuLeft, nullptr},
    {DIK_NUMPAD4, "left", &IPInterfaceBroadcasts::BroadcastMenuLeft, nullptr},
    {DIK_RIGHT, "right", &IPInterfaceBroadcasts::BroadcastMenuRight, nullptr},
    {DIK_NUMPAD6, "right", &IPInterfaceBroadcasts::BroadcastMenuRight, nullptr},
    {DIK_UP, nullptr, &IPInterfaceBroadcasts::BroadcastMenuDown, nullptr},
    {DIK_NUMPAD8, nullptr, &IPInterfaceBroadcasts::BroadcastMenuDown, nullptr},
    {DIK_DOWN, nullptr, &IPInterfaceBroadcasts::BroadcastMenuUp, nullptr},
    {DIK_NUMPAD2, nullptr, &IPInterfaceBroadcasts::BroadcastMenuUp, nullptr},
};

// The pad steers the menus as the keys do: A is Enter, B and Back are Escape, the D-pad and the
// left stick are the arrows (by pad control number, Input/PadNames.h).
constexpr MenuKey kPadMenuControls[] = {
    {Platform::kPadA, "enter", &IPInterfaceBroadcasts::BroadcastEnterDown, &IPInterfaceBroadcasts::BroadcastEnterUp},
    {Platform::kPadB, "escape", nullptr, nullptr},
    {Platform::kPadBack, "escape", nullptr, nullptr},
    {Platform::kPadDpadLeft, "left", &IPInterfaceBroadcasts::BroadcastMenuLeft, nullptr},
    {Platform::kPadDpadRight, "right", &IPInterfaceBroadcasts::BroadcastMenuRight, nullptr},
    {Platform::kPadDpadUp, nullptr, &IPInterfaceBroadcasts::BroadcastMenuDown, nullptr},
    {Platform::kPadDpadDown, nullptr, &IPInterfaceBroadcasts::BroadcastMenuUp, nullptr},
    {Input::kPadAxisControlFirst + 0, "left", &IPInterfaceBroadcasts::BroadcastMenuLeft, nullptr},
    {Input::kPadAxisControlFirst + 1, "right", &IPInterfaceBroadcasts::BroadcastMenuRight, nullptr},
    {Input::kPadAxisControlFirst + 2, nullptr, &IPInterfaceBroadcasts::BroadcastMenuDown, nullptr},
    {Input::kPadAxisControlFirst + 3, nullptr, &IPInterfaceBroadcasts::BroadcastMenuUp, nullptr},
};

template <std::size_t N>
const MenuKey* FindMenuKey(const MenuKey (&table)[N], int code) {
    for (const MenuKey& key : table)
        if (key.code == code) return &key;
    return nullptr;
}

// The menu control's "standart_action", then its broadcast; others send nothing here.
void SendMenuControl(const MenuKey* key, bool pressed) {
    if (!key) return;
    if (key->action) SendAction("standart_action", std::string(key->action) + (pressed ? ",1" : ",0"));
    const MenuKey::Broadcast broadcast = pressed ? key->press : key->release;
    if (broadcast) {
        if (auto* b = Broadcasts()) (b->*broadcast)();
    }
}

// A share of travel in hundredths as the scripts read it: "0.63", "1.00".
std::string ShareText(int hundredths) { return Platform::FormatC("%d.%02d", hundredths / 100, hundredths % 100); }

// A field as the quoting splitter reads it back: one that holds the separator or a double quote
// goes in double quotes with its own quotes doubled; every other field is written as it is.
// (The key names ";", "," and "Numpad ," would otherwise split into other fields, and so would
// an action name holding a comma in a command's parameters.) A field that starts or ends with
// white space is quoted too: the text reader trims each line and the splitter its whole text,
// so a one-blank field (which the splitter keeps as it is) would lose its blank at the start of
// a line or of a command's parameters.
std::string QuotedField(const std::string& field, char separator) {
    const bool spaceAtAnEnd = !field.empty() && (IsTrimSpace(field.front()) || IsTrimSpace(field.back()));
    if (!spaceAtAnEnd && field.find(separator) == std::string::npos && field.find('"') == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Two characters the text reader takes for a comment mark ("//", "/*" or "*/").
bool IsCommentPair(char first, char second) {
    return (first == '/' && (second == '/' || second == '*')) || (first == '*' && second == '/');
}

// A field of Actions.cfg. The text reader drops every line holding a comment mark, inside quotes
// too, yet a line can make a field holding one out of quoted and plain pieces ("/"/ reads as
// "//"). Such a field is written with a quote between the two characters of each mark: the
// quoted run closes (or a new one opens) there, and the splitter joins the pieces again.
std::string FileField(const std::string& field) {
    bool hasMark = false;
    for (std::size_t i = 1; i < field.size(); ++i) hasMark = hasMark || IsCommentPair(field[i - 1], field[i]);
    if (!hasMark) return QuotedField(field, ';');
    std::string out = "\"";
    bool inQuotes = true;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (i > 0 && IsCommentPair(field[i - 1], c)) {
            // A mark's second character ('/' or '*') may stand outside quotes.
            out += '"';
            inQuotes = !inQuotes;
        } else if (!inQuotes) {
            out += '"';
            inQuotes = true;
        }
        if (inQuotes && c == '"') out += '"';
        out += c;
    }
    if (inQuotes) out += '"';
    return out;
}

void ReportDXError(int line, HRESULT hr) {
    CPLog::Instance().Print(0, "DXError if %s on line %d\n%s\n%s\n", "Input\\NInput", line, DXGetErrorString9A(hr),
                            DXGetErrorDescription9A(hr));
}

} // namespace

CNActionBinding::CNActionBinding(const std::string& key, const std::string& second, bool isNumber)
    : keyText(key), secondText(second), assigned(true), keyIsNumber(isNumber) {
    code = isNumber ? Platform::ParseInt(key) : Input::KeyCodeFromName(key);
}

void CNActionBinding::Set(const std::string& key, const std::string& second) {
    keyText = key;
    secondText = second;
    assigned = true;
    code = Input::KeyCodeFromName(key);
}

CNInput::CNInput() {
    s_instance = this;
    m_cursorSource = [](float& x, float& y) { Platform::GetCursorClientPosition(x, y); };
}

CNInput::~CNInput() {
    ReleaseDevices();
    if (s_instance == this) s_instance = nullptr;
}

bool CNInput::Start() {
    if (LoadActions("Actions.cfg") < 0) {
        CPLog::Instance().Print(0,
                                "Input: the key bindings file \"Actions.cfg\" cannot be read; the game cannot start");
        return false;
    }
    m_keyboard = Platform::GetKeyboard();
    if (!m_keyboard) {
        // The platform has no keyboard to give: the device cannot be created.
        ReportDXError(__LINE__, E_FAIL);
        return false;
    }
    const HRESULT hr = m_keyboard->Acquire();
    // A window that starts without the keyboard focus gets the keyboard at the next pass's
    // acquire; failing the whole start for it would keep the game from running at all.
    if (FAILED(hr) && hr != DIERR_OTHERAPPHASPRIO) {
        ReportDXError(__LINE__, hr);
        return false;
    }
    return IPTask::Start();
}

void CNInput::SyncAcquire() {
    if (!m_keyboard) return;
    if (g_applicationActive)
        m_keyboard->Acquire();
    else
        m_keyboard->Unacquire();
}

void CNInput::ReleaseDevices() {
    if (m_keyboard) m_keyboard->Unacquire();
    m_keyboard = nullptr;
}

void CNInput::GetCursorPosition(int* x, int* y) const {
    if (x) *x = static_cast<int>(m_cursorX);
    if (y) *y = static_cast<int>(m_cursorY);
}

void CNInput::ReadKeyboard() {
    if (!m_keyboard) {
        m_keyState.fill(0);
        return;
    }
    const HRESULT hr = m_keyboard->GetDeviceState(KeyboardStateSize, m_keyState.data());
    // A lost device is acquired again once; this pass goes on with whatever the buffer holds
    // (the device leaves it as "no key down").
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) m_keyboard->Acquire();
}

void CNInput::Update() {
    SyncAcquire();

    // No mouse device is created: the pointer comes from the cursor source and the wheel, which
    // would send "prev_weapon"/"next_weapon", sends nothing.

    const float previousX = m_cursorX;
    const float previousY = m_cursorY;
    if (m_cursorSource) m_cursorSource(m_cursorX, m_cursorY);
    if (m_cursorX != previousX || m_cursorY != previousY) {
        if (auto* b = Broadcasts()) b->BroadcastMouseMove(m_cursorX, m_cursorY);
    }

    ReadKeyboard();

    bool anyChanged = false;
    // The changes the keyboard buffered since the last pass first, in the order they happened:
    // a key pressed and released between two passes is still a press and a release.
    if (m_keyboard) {
        m_keyChanges.clear();
        m_keyboard->GetKeyChanges(m_keyChanges);
        for (const Platform::KeyChange& change : m_keyChanges) {
            std::uint8_t& was = m_previousKeyState[change.dik];
            if (((was & 0x80) != 0) == change.down) continue;
            was = change.down ? 0x80 : 0x00;
            KeyChanged(change.dik, change.down);
            anyChanged = true;
        }
    }
    // Then whatever the buffer did not tell (a device without one, an overflow, a lost focus):
    // the state against the last pass's, in scan-code order.
    for (int code = 0; code < kKeyCount; ++code) {
        const bool was = (m_previousKeyState[static_cast<std::size_t>(code)] & 0x80) != 0;
        const bool is = (m_keyState[static_cast<std::size_t>(code)] & 0x80) != 0;
        if (was == is) continue;
        KeyChanged(code, is);
        anyChanged = true;
    }
    m_previousKeyState = m_keyState;
    if (ReadPad()) anyChanged = true;
    if (anyChanged) SendAction("any_key", "");
}

bool CNInput::ReadPad() {
    // With no pad (none installed, none plugged in, or pulled out) everything reads released, so
    // whatever the pad held lets go and the keyboard goes on alone.
    Platform::PadState state;
    if (Platform::IGamePad* pad = Platform::GetGamePad()) pad->Poll(state);
    bool anyChanged = false;
    const auto change = [&](int number, bool down) {
        bool& was = m_padDown[static_cast<std::size_t>(number)];
        if (was == down) return;
        was = down;
        PadChanged(number, down);
        anyChanged = true;
    };
    for (int b = 0; b < Platform::kPadButtonCount; ++b) change(b, state.buttons[static_cast<std::size_t>(b)]);
    std::array<int, Input::kPadAxisControlCount> travel{};
    for (int i = 0; i < Input::kPadAxisControlCount; ++i) {
        const int number = Input::kPadAxisControlFirst + i;
        const Input::PadAxisControl control = Input::PadAxisOf(number);
        const int value = std::max(0, control.sign * state.axes[static_cast<std::size_t>(control.axis)]);
        travel[static_cast<std::size_t>(i)] = value;
        const bool wasDown = m_padDown[static_cast<std::size_t>(number)];
        change(number, wasDown ? value >= kPadReleaseBelow : value >= kPadPressAt);
    }
    // The stick's or trigger's share for actions that can take part of a key (steering,
    // throttle): "axis_action" with the share whenever it changes, after the whole-key changes.
    for (int i = 0; i < Input::kPadAxisControlCount; ++i) {
        const int number = Input::kPadAxisControlFirst + i;
        const CNActionBinding& binding = m_numberBindings[static_cast<std::size_t>(number)];
        if (!actionsEnabled || !binding.assigned) continue;
        const int value = travel[static_cast<std::size_t>(i)];
        const int share = std::clamp(((value - kPadDeadZone) * 100 + (kPadFullTravel - kPadDeadZone) / 2) /
                                         (kPadFullTravel - kPadDeadZone),
                                     0, 100);
        int& sent = m_padShare[static_cast<std::size_t>(number)];
        if (share == sent) continue;
        sent = share;
        SendAction("axis_action", QuotedField(binding.secondText, ',') + "," + ShareText(share));
    }
    return anyChanged;
}

// A key or a pad control went down or up. Released, it first answers key-assign mode by its name
// (a pad control as a key does); then its action, then what it does in the menus.
void CNInput::ControlChanged(const CNActionBinding& binding, const std::string& name, const Input::MenuKey* menuControl,
                             bool down) {
    if (!down && keyAssignMode) {
        keyAssignMode = false;
        RouteCommandByCategory("interface", "key_assign", QuotedField(name, ',') + ",false");
    }
    if (actionsEnabled && binding.assigned)
        SendAction("key_action", QuotedField(binding.secondText, ',') + (down ? ",1" : ",0"));
    SendMenuControl(menuControl, down);
}

void CNInput::PadChanged(int number, bool down) {
    ControlChanged(m_numberBindings[static_cast<std::size_t>(number)], Input::PadControlName(number),
                   FindMenuKey(kPadMenuControls, number), down);
}

void CNInput::KeyChanged(int code, bool down) {
    ControlChanged(m_keyBindings[static_cast<std::size_t>(code)], Input::KeyName(code), FindMenuKey(kMenuKeys, code),
                   down);
}

CNActionBinding& CNInput::ActionEntry(const std::string& action) { return m_actionMap[action]; }

const CNActionBinding* CNInput::FindAction(const std::string& action) const {
    auto it = m_actionMap.find(action);
    return it == m_actionMap.end() ? nullptr : &it->second;
}

int CNInput::LoadActions(const std::string& path) {
    std::vector<Input::ActionLine> lines;
    const int result = Input::ReadActionsFile(path, lines);
    if (result < 0) return result;

    for (auto& binding : m_keyBindings) binding = CNActionBinding();
    // The number table is read afresh too: a pad control rebound elsewhere must not keep firing
    // its old action.
    for (auto& binding : m_numberBindings) binding = CNActionBinding();
    m_actionMap.clear();
    m_actionOrder.clear();
    m_padBindings.clear();

    // An action with a key line keeps that key in the map; its number lines stand beside it. An
    // action the pad alone drives is in the map and the order by its number lines.
    std::unordered_set<std::string> keyed;
    for (const Input::ActionLine& line : lines)
        if (line.flag != "true") keyed.insert(line.action);

    for (const Input::ActionLine& line : lines) {
        if (line.flag == "true") {
            const int n = Platform::ParseInt(line.key);
            CNPadBinding pad{line.action, CNActionBinding(line.key, line.second, true), m_actionOrder.size()};
            // A number outside the table leaves the action unbound rather than writing past it.
            if (n >= 0 && n < kNumberBindingCount) {
                CNActionBinding& number = m_numberBindings[static_cast<std::size_t>(n)];
                number = CNActionBinding();
                number.code = n;
                number.secondText = line.action;
                number.assigned = true;
                number.keyIsNumber = true;
            } else {
                pad.binding.assigned = false;
            }
            if (keyed.count(line.action) == 0) {
                ActionEntry(line.action) = pad.binding;
                m_actionOrder.push_back(line.action);
            }
            m_padBindings.push_back(std::move(pad));
            continue;
        }
        CNActionBinding byName(line.key, line.second, false);
        if (byName.code >= 0) {
            CNActionBinding& key = m_keyBindings[static_cast<std::uint8_t>(byName.code)];
            key = CNActionBinding();
            key.keyText = line.key;
            key.secondText = line.action;
            key.code = byName.code;
            key.assigned = true;
        } else {
            // A name not in the key-name table binds no key.
            byName.assigned = false;
        }
        ActionEntry(line.action) = byName;
        m_actionOrder.push_back(line.action);
    }
    m_actionsLoaded = true;
    return result;
}

std::string CNInput::FormatActions() const {
    std::string text;
    // The pad's lines where they stood among the keys' lines.
    std::size_t pad = 0;
    const auto padLinesUpTo = [&](std::size_t keyLines) {
        for (; pad < m_padBindings.size() && m_padBindings[pad].keyLinesBefore <= keyLines; ++pad) {
            const CNPadBinding& line = m_padBindings[pad];
            const CNActionBinding& binding = line.binding;
            // Number bindings print their code's low byte; one that never bound keeps its text.
            const std::string key = binding.assigned ? Platform::FormatC("%d", binding.code & 0xFF) : binding.keyText;
            text += FileField(line.action) + ";" + FileField(binding.secondText) + ";" + FileField(key) + ";true\r\n";
        }
    };
    for (std::size_t i = 0; i < m_actionOrder.size(); ++i) {
        padLinesUpTo(i);
        const std::string& action = m_actionOrder[i];
        const CNActionBinding* binding = FindAction(action);
        // An action the pad alone drives stands in the order by its number lines, which the pad's
        // list has just written.
        if (!binding || binding->keyIsNumber) continue;
        text +=
            FileField(action) + ";" + FileField(binding->secondText) + ";" + FileField(binding->keyText) + ";false\r\n";
    }
    padLinesUpTo(m_actionOrder.size());
    return text;
}

std::string CNInput::PadControlsOf(const std::string& second) const {
    std::string names;
    for (const CNPadBinding& pad : m_padBindings) {
        if (!pad.binding.assigned || pad.binding.secondText != second) continue;
        const std::string& name = Input::PadControlName(pad.binding.code);
        if (name.empty()) continue;
        names += (names.empty() ? "" : " / ") + name;
    }
    return names;
}

void CNInput::SettlePadOnlyAction(const std::string& action) {
    const auto entry = m_actionMap.find(action);
    if (entry == m_actionMap.end() || !entry->second.keyIsNumber) return;
    // The map keeps the binding of the action's last number line, as reading the file gives it.
    const CNPadBinding* last = nullptr;
    for (const CNPadBinding& pad : m_padBindings)
        if (pad.action == action) last = &pad;
    if (last) {
        entry->second = last->binding;
        return;
    }
    // Its only pad control went to another action: it stays, unbound, as an action whose key was
    // taken does.
    entry->second.code = 0;
    entry->second.keyText = "???";
    entry->second.assigned = true;
    entry->second.keyIsNumber = false;
}

void CNInput::SetActionPadControl(const std::string& second, int number) {
    // Taken from whatever action had it.
    std::vector<std::string> losers;
    m_padBindings.erase(std::remove_if(m_padBindings.begin(), m_padBindings.end(),
                                       [&](const CNPadBinding& pad) {
                                           const bool taken = pad.binding.assigned && pad.binding.code == number;
                                           if (taken) losers.push_back(pad.action);
                                           return taken;
                                       }),
                        m_padBindings.end());
    const auto settleLosers = [&] {
        for (const std::string& action : losers) SettlePadOnlyAction(action);
    };
    // Given to the action as its one pad control: its first pad line takes it, its others go.
    auto first = std::find_if(m_padBindings.begin(), m_padBindings.end(),
                              [&](const CNPadBinding& pad) { return pad.binding.secondText == second; });
    if (first != m_padBindings.end()) {
        first->binding = CNActionBinding(std::to_string(number), second, true);
        const std::string action = first->action;
        const std::size_t kept = static_cast<std::size_t>(first - m_padBindings.begin());
        std::size_t out = 0;
        for (std::size_t i = 0; i < m_padBindings.size(); ++i) {
            if (i != kept && m_padBindings[i].binding.secondText == second) {
                losers.push_back(m_padBindings[i].action);
                continue;
            }
            if (out != i) m_padBindings[out] = std::move(m_padBindings[i]);
            ++out;
        }
        m_padBindings.resize(out);
        losers.push_back(action);
        settleLosers();
        return;
    }
    // An action with no pad line (left): found by its map entry's second text.
    for (const auto& entry : m_actionMap) {
        if (entry.second.secondText != second) continue;
        // Written just after the action's key line, or where its number line stood.
        const auto line = std::find(m_actionOrder.begin(), m_actionOrder.end(), entry.first);
        const std::size_t before =
            static_cast<std::size_t>(line - m_actionOrder.begin()) + (entry.second.keyIsNumber ? 0 : 1);
        CNPadBinding added{entry.first, CNActionBinding(std::to_string(number), second, true), before};
        const auto at = std::find_if(m_padBindings.begin(), m_padBindings.end(),
                                     [&](const CNPadBinding& pad) { return pad.keyLinesBefore > before; });
        m_padBindings.insert(at, std::move(added));
        losers.push_back(entry.first);
        break;
    }
    settleLosers();
}

bool CNInput::SaveActions(const std::string& path) const {
    if (!m_actionsLoaded) {
        CPLog::Instance().Print(0, "Input: no key bindings were read; \"%s\" is left as it is", path.c_str());
        return false;
    }
    const std::string text = FormatActions();
    std::string error;
    if (!Platform::WriteGameFileAtomic(path, text.data(), text.size(), &error)) {
        CPLog::Instance().Print(0, "Input: cannot write \"%s\": %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

void CNInput::SetActionKey(const std::string& second, const std::string& keyName) {
    const int padControl = Input::PadControlFromName(keyName);
    if (padControl >= 0) {
        SetActionPadControl(second, padControl);
        return;
    }
    // The key is taken from the action that has it. A number binding's text is a pad control's
    // number, never a key: the key "5" leaves the pad's control 5 where it is.
    for (auto& entry : m_actionMap) {
        if (!entry.second.keyIsNumber && entry.second.keyText == keyName) {
            entry.second.code = 0;
            entry.second.keyText = "???";
            entry.second.assigned = true;
            entry.second.keyIsNumber = false;
            break;
        }
    }
    const int code = Input::KeyCodeFromName(keyName);
    if (code < 0) return;
    for (auto& entry : m_actionMap) {
        if (entry.second.secondText == second) {
            entry.second.keyText = keyName;
            entry.second.code = code;
            // Now a key name: an action the pad alone drove gains a key line beside its number
            // lines, which stay.
            entry.second.keyIsNumber = false;
            entry.second.assigned = true;
            return;
        }
    }
}
