#pragma once
// The pad's controls as Actions.cfg numbers them on its number ("true") lines, and the names the
// options show for them. Numbers 0 to 20 are the pad's buttons; 32 to 41 are the directions of
// its sticks and its two triggers, each pressed like a button past a threshold and also read as
// a share of its travel.

#include <string>
#include <string_view>

namespace Input {

constexpr int kPadAxisControlFirst = 32;
constexpr int kPadAxisControlCount = 10;

// A stick direction or trigger: which axis, and which way along it.
struct PadAxisControl {
    int axis = 0;
    int sign = 1;
};

bool IsPadAxisControl(int number);
// The axis and direction of a number for which IsPadAxisControl holds.
PadAxisControl PadAxisOf(int number);

// "Pad A", "Pad LStick Left", "Pad RT"...; empty for a number that names no control.
const std::string& PadControlName(int number);
// The number of a control's name (exact, case-sensitive), or -1 when no control has it.
int PadControlFromName(std::string_view name);

} // namespace Input
