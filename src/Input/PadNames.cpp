#include "Input/PadNames.h"

#include "Platform/Window/GamePad.h"

#include <array>
#include <utility>

namespace Input {

namespace {

constexpr int kNumberCount = kPadAxisControlFirst + kPadAxisControlCount;

const std::array<std::string, kNumberCount>& Names() {
    static const std::array<std::string, kNumberCount> names = [] {
        std::array<std::string, kNumberCount> n;
        const char* buttons[Platform::kPadButtonCount] = {
            "Pad A",      "Pad B",      "Pad X",        "Pad Y",        "Pad Back",     "Pad Guide",    "Pad Start",
            "Pad LStick", "Pad RStick", "Pad LB",       "Pad RB",       "Pad Up",       "Pad Down",     "Pad Left",
            "Pad Right",  "Pad Misc",   "Pad Paddle 1", "Pad Paddle 2", "Pad Paddle 3", "Pad Paddle 4", "Pad Touchpad"};
        for (int i = 0; i < Platform::kPadButtonCount; ++i) n[static_cast<std::size_t>(i)] = buttons[i];
        const char* axes[kPadAxisControlCount] = {
            "Pad LStick Left",  "Pad LStick Right", "Pad LStick Up",   "Pad LStick Down", "Pad RStick Left",
            "Pad RStick Right", "Pad RStick Up",    "Pad RStick Down", "Pad LT",          "Pad RT"};
        for (int i = 0; i < kPadAxisControlCount; ++i) n[static_cast<std::size_t>(kPadAxisControlFirst + i)] = axes[i];
        return n;
    }();
    return names;
}

} // namespace

bool IsPadAxisControl(int number) {
    return number >= kPadAxisControlFirst && number < kPadAxisControlFirst + kPadAxisControlCount;
}

PadAxisControl PadAxisOf(int number) {
    const int i = number - kPadAxisControlFirst;
    // The sticks' directions come in pairs along an axis (negative first: left, up); the
    // triggers only press one way.
    if (i >= 8) return PadAxisControl{i == 8 ? Platform::kPadLeftTrigger : Platform::kPadRightTrigger, 1};
    return PadAxisControl{i / 2, (i % 2) ? 1 : -1};
}

const std::string& PadControlName(int number) {
    static const std::string none;
    if (number < 0 || number >= kNumberCount) return none;
    return Names()[static_cast<std::size_t>(number)];
}

int PadControlFromName(std::string_view name) {
    if (name.empty()) return -1;
    const auto& names = Names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && names[i] == name) return static_cast<int>(i);
    return -1;
}

} // namespace Input
