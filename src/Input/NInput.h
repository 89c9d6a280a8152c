#pragma once
// The input task: reads the keyboard once per pass as a 256-byte state by scan code and turns
// key changes into commands for the scripts ("key_action", "standart_action", "any_key",
// "key_assign"), drives the interfaces' keyboard navigation and pointer movement, and keeps the
// action bindings of Actions.cfg.

#include "Framework/LegacyHashMap.h"
#include "Framework/PTaskKernel.h"
#include "Platform/Window/GamePad.h"
#include "Platform/Window/Keyboard.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Input {
struct MenuKey;
}

// One binding: a key (by name or number) and the text that goes with it.
struct CNActionBinding {
    // A scan code for key-name bindings, the number itself for number bindings; -1 when a name
    // is not in the key-name table.
    int code = 0;
    std::string keyText;
    std::string secondText;
    bool assigned = false;
    bool keyIsNumber = false;

    CNActionBinding() = default;
    // Assigned; the code is the decimal value of the key text for a number, else the key
    // text's index in the key-name table.
    CNActionBinding(const std::string& key, const std::string& second, bool isNumber);
    // Both texts, assigned, the code looked up by name.
    void Set(const std::string& key, const std::string& second);
};

// One number line of Actions.cfg: a pad control bound to an action. Kept in a list of its own, so
// that an action keeps its key and its pad controls side by side; an action with no key line is
// in the action map and the action order by its number lines as well.
struct CNPadBinding {
    std::string action;
    // Key text: the number as written; second text: the line's second field; code: the number.
    // Not assigned for a number the pad has no slot for (the line is written back as it was).
    CNActionBinding binding;
    // How many entries of the action order stand before it in the file: the writer puts it back
    // there.
    std::size_t keyLinesBefore = 0;
};

class CNInput : public IPTask {
public:
    static constexpr int kKeyCount = 256;
    static constexpr int kNumberBindingCount = 128;
    // A lost keyboard is acquired at most this often per pass: once at the start, once after a
    // failed read. Nothing loops on a device that keeps refusing.
    static constexpr int kMaxAcquiresPerPass = 2;
    // A stick or trigger presses its control at half its travel and lets it go below a third,
    // so that a hand resting near the threshold does not chatter.
    static constexpr int kPadPressAt = 500;
    static constexpr int kPadReleaseBelow = 350;
    // Its share of travel, sent to the scripts in hundredths: nothing inside the dead zone,
    // everything from nearly the end of the travel on.
    static constexpr int kPadDeadZone = 150;
    static constexpr int kPadFullTravel = 950;

    CNInput();
    ~CNInput() override;

    static CNInput* GetInstance() { return s_instance; }

    int GetSize() const override { return static_cast<int>(sizeof(CNInput)); }
    std::string GetClassName() const override { return "CNInput"; }
    int GetKind() const override { return 3; }
    bool Start() override;
    void Update() override;

    // Reads a bindings file. Negative when it cannot be read (the tables are then unchanged);
    // otherwise 0.
    int LoadActions(const std::string& path);
    // Writes the bindings in the Actions.cfg format, atomically. Refused (false) while no
    // bindings file was ever read, so a failed start never overwrites the user's file with
    // empty bindings.
    bool SaveActions(const std::string& path = "Actions.cfg") const;
    // The text SaveActions writes.
    std::string FormatActions() const;
    // Rebinds in the action map only; the key table follows when the file is written and read.
    // A pad control's name (see Input/PadNames.h) rebinds the action's pad control instead.
    void SetActionKey(const std::string& second, const std::string& keyName);

    void GetCursorPosition(int* x, int* y) const;
    void SyncAcquire();
    void ReleaseDevices();

    // Fields the actions family of the script API reads and writes.
    bool actionsEnabled = true;
    bool keyAssignMode = false;
    bool mouseButtonDown = false;

    using ActionMap = LegacyHashMap<CNActionBinding>;
    const ActionMap& GetActionMap() const { return m_actionMap; }
    const std::vector<std::string>& GetActionOrder() const { return m_actionOrder; }
    // The binding of an action in the map, or null.
    const CNActionBinding* FindAction(const std::string& action) const;
    const CNActionBinding& GetKeyBinding(int scanCode) const {
        return m_keyBindings[static_cast<std::uint8_t>(scanCode)];
    }
    const CNActionBinding& GetNumberBinding(int number) const {
        return m_numberBindings[static_cast<std::size_t>(number) % kNumberBindingCount];
    }
    bool HasLoadedActions() const { return m_actionsLoaded; }
    const std::vector<CNPadBinding>& GetPadBindings() const { return m_padBindings; }
    // The names of the pad controls bound to the action with this second text, joined by " / ";
    // empty when none is.
    std::string PadControlsOf(const std::string& second) const;

    // Where the pointer position comes from (window-rectangle pixels); by default the window's.
    void SetCursorSource(std::function<void(float&, float&)> source) { m_cursorSource = std::move(source); }

private:
    CNActionBinding& ActionEntry(const std::string& action);
    void ReadKeyboard();
    void KeyChanged(int code, bool down);
    // The pad's controls against the last pass's, then the sticks' and triggers' shares.
    bool ReadPad();
    void PadChanged(int number, bool down);
    // menuControl: what the control does in the menus, or null.
    void ControlChanged(const CNActionBinding& binding, const std::string& name, const Input::MenuKey* menuControl,
                        bool down);
    void SetActionPadControl(const std::string& second, int number);
    // After an action lost pad lines: an action the pad alone drives takes its last number line's
    // binding in the map again, or, with none left, stays there unbound.
    void SettlePadOnlyAction(const std::string& action);

    static CNInput* s_instance;

    Platform::IKeyboard* m_keyboard = nullptr;
    float m_cursorX = 0;
    float m_cursorY = 0;
    KeyboardState m_keyState{};
    KeyboardState m_previousKeyState{};
    std::vector<Platform::KeyChange> m_keyChanges;
    std::array<CNActionBinding, kKeyCount> m_keyBindings;
    std::array<CNActionBinding, kNumberBindingCount> m_numberBindings;
    std::vector<CNPadBinding> m_padBindings;
    std::array<bool, kNumberBindingCount> m_padDown{};
    // The share each stick direction or trigger last sent, in hundredths.
    std::array<int, kNumberBindingCount> m_padShare{};
    // First-match lookups follow the map's own order, which scripts can observe.
    ActionMap m_actionMap;
    std::vector<std::string> m_actionOrder;
    bool m_actionsLoaded = false;
    std::function<void(float&, float&)> m_cursorSource;
};
