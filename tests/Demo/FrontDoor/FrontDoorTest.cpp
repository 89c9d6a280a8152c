// The demo played through its front door, as a person plays it: the sanitizer build of the real
// game, without the autoplay, at 640 x 480 and at 1280 x 720 (offscreen), driven by timed keys and
// mouse clicks that enter through the window system's event queue (KORVAXA_INPUT_SCRIPT). The
// person changes a volume and a key in the options, races the light car (holds the throttle,
// fires, burns nitro, goes round the cameras, pauses and resumes with P, opens the pause menu with
// Escape and goes on), leaves the race from the pause menu, goes from the results back to the
// menu, saves, loads the saved slot and quits. Pictures taken at every step (left in the build
// folder's pictures/) are checked by what a person would see: a menu on a quiet background,
// windows gone once closed, labels that can be read, the start camera's flight seen at once, a
// race view of road and grass rather than sky or an empty plain, no glare, no line of text over
// the race without its panel, a gun that shows it fires and whose ammunition row goes down, and
// a bumper view of the road rather than of the car.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Demo/Autoplay/GameProcess.h"
#include "Framework/PSettings.h"
#include "GameData/PGameData.h"
#include "Input/ActionsFile.h"
#include "Platform/System/Paths.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the layouts

struct Rect {
    double x = 0, y = 0, w = 0, h = 0; // 1024 x 768 design units
};

// The buttons and windows of a layout of the game root, by name (a button by its first picture).
struct Layout {
    std::map<std::string, Rect> buttons;
    std::map<std::string, Rect> windows;
    std::map<std::string, Rect> texts; // position, and the font's cell as the height
};

Layout ReadLayout(const std::string& name) {
    Layout layout;
    const std::vector<std::string> lines =
        demogame::Lines(demogame::ReadWhole(fs::path(KX_DATA_DIR) / "Data" / "Interface" / (name + "1024.int")));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& kind = lines[i];
        if (kind != "button" && kind != "window" && kind != "text") continue;
        std::istringstream line(lines[i + 1]);
        std::string element, fields;
        line >> element >> fields;
        std::replace(fields.begin(), fields.end(), ',', ' ');
        std::istringstream values(fields);
        Rect r;
        if (kind == "text") {
            std::string font;
            values >> font >> r.x >> r.y;
            r.h = font == "font_big" ? 32 : 16;
            layout.texts[element] = r;
        } else {
            values >> r.x >> r.y >> r.w >> r.h;
            (kind == "button" ? layout.buttons : layout.windows).emplace(element, r);
        }
    }
    return layout;
}

// The 1024 x 768 design on a window: scaled to its height, centred across.
struct Screen {
    int width, height;
    double Scale() const { return height / 768.0; }
    double Offset() const { return (width - 1024.0 * Scale()) / 2.0; }
    int X(double x) const { return static_cast<int>(std::lround(x * Scale() + Offset())); }
    int Y(double y) const { return static_cast<int>(std::lround(y * Scale())); }
};

// ---------------------------------------------------------------- the person's input

class InputScript {
public:
    InputScript(Screen screen, std::map<std::string, Layout> layouts)
        : m_screen(screen), m_layouts(std::move(layouts)) {}

    // A left click on the middle of a button: the pointer moves there, the button goes down and up.
    void Click(double t, const std::string& layout, const std::string& button) {
        const Rect& r = m_layouts.at(layout).buttons.at(button);
        Add(t, "mouse_move " + std::to_string(m_screen.X(r.x + r.w / 2)) + " " +
                   std::to_string(m_screen.Y(r.y + r.h / 2)));
        Add(t + 0.1, "button_down left");
        Add(t + 0.2, "button_up left");
    }
    // A key pressed and released within one frame: a tap must still count.
    void Tap(double t, const std::string& key) {
        Add(t, "key_down " + key);
        Add(t + 0.005, "key_up " + key);
    }
    void Hold(double from, double to, const std::string& key) {
        Add(from, "key_down " + key);
        Add(to, "key_up " + key);
    }
    // The pad is read once a frame, as a state: a press lasts a tenth of a second.
    void PadTap(double t, const std::string& button) { PadHold(t, t + 0.1, button); }
    void PadHold(double from, double to, const std::string& button) {
        Add(from, "pad_down " + button);
        Add(to, "pad_up " + button);
    }
    void PadAxis(double t, const std::string& axis, int value) {
        Add(t, "pad_axis " + axis + " " + std::to_string(value));
    }
    void Line(double t, const std::string& event) { Add(t, event); }
    double Last() const {
        double last = 0.0;
        for (const auto& event : m_events) last = std::max(last, event.first);
        return last;
    }
    std::string Text() const {
        std::string text = "# The front-door test's person, at " + std::to_string(m_screen.width) + " x " +
                           std::to_string(m_screen.height) + ".\n";
        std::vector<std::pair<double, std::string>> sorted = m_events;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [t, event] : sorted) {
            char time[32];
            std::snprintf(time, sizeof time, "%.3f ", t);
            text += time + event + "\n";
        }
        return text;
    }

private:
    void Add(double t, std::string event) { m_events.emplace_back(t, std::move(event)); }
    Screen m_screen;
    std::map<std::string, Layout> m_layouts;
    std::vector<std::pair<double, std::string>> m_events;
};

// ---------------------------------------------------------------- pictures

using demogame::Picture;

double Linear(unsigned char c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The relative luminance of a colour (sRGB, as contrast ratios are defined).
double Luminance(const unsigned char* p) {
    return 0.2126 * Linear(p[0]) + 0.7152 * Linear(p[1]) + 0.0722 * Linear(p[2]);
}

struct PixelBox {
    int x0, y0, x1, y1; // pixels, x1 and y1 excluded
};

PixelBox Pixels(const Screen& s, const Rect& r, const Picture& p) {
    PixelBox b{s.X(r.x), s.Y(r.y), s.X(r.x + r.w), s.Y(r.y + r.h)};
    b.x0 = std::clamp(b.x0, 0, p.width);
    b.x1 = std::clamp(b.x1, 0, p.width);
    b.y0 = std::clamp(b.y0, 0, p.height);
    b.y1 = std::clamp(b.y1, 0, p.height);
    return b;
}

// The contrast ratio of a label: its brightest or darkest pixel (whichever lies farther from the
// background) against the background, the median of the box the text is printed in.
double LabelContrast(const Picture& p, const PixelBox& b) {
    std::vector<double> l;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) l.push_back(Luminance(p.At(x, y)));
    if (l.empty()) return 0.0;
    std::vector<double> sorted = l;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double background = sorted[sorted.size() / 2];
    const auto [low, high] = std::minmax_element(l.begin(), l.end());
    const double text = (*high - background > background - *low) ? *high : *low;
    return (std::max(text, background) + 0.05) / (std::min(text, background) + 0.05);
}

// The mean absolute difference of two pictures' channels in a box.
double Difference(const Picture& a, const Picture& b, const PixelBox& box) {
    double sum = 0;
    long n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++n)
            for (int c = 0; c < 3; ++c) sum += std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
    return n ? sum / (3.0 * n) : 0.0;
}

// The standard deviation of the grey level (0 to 255) in a box.
double Roughness(const Picture& p, const PixelBox& box) {
    double sum = 0, squares = 0;
    long n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++n) {
            const unsigned char* q = p.At(x, y);
            const double g = (q[0] + q[1] + q[2]) / 3.0;
            sum += g;
            squares += g * g;
        }
    if (!n) return 0.0;
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

double MeanGrey(const Picture& p, const PixelBox& box) {
    double sum = 0;
    long n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++n) sum += (p.At(x, y)[0] + p.At(x, y)[1] + p.At(x, y)[2]) / 3.0;
    return n ? sum / n : 0.0;
}

// What a race frame shows, as shares of its pixels.
struct RaceView {
    double roadInLowerHalf = 0; // grey and not bright: the road and the ground beside it
    double skyInLowerHalf = 0;  // blue and bright, or near white
    double pureWhite = 0;       // every channel 250 or more, over the whole frame
    double green = 0;           // the land and the verges beside the road, over the whole frame
};

RaceView LookAtRace(const Picture& p) {
    RaceView v;
    long lower = 0, white = 0, green = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* q = p.At(x, y);
            const int lo = std::min({q[0], q[1], q[2]}), hi = std::max({q[0], q[1], q[2]});
            if (lo >= 250) ++white;
            if (q[1] >= 60 && q[1] > q[0] + 25 && q[1] > q[2] + 25) ++green;
            if (y < p.height / 2) continue;
            ++lower;
            if (hi - lo <= 40 && hi <= 170) v.roadInLowerHalf += 1;
            if ((q[2] > q[0] + 20 && q[2] >= 150) || lo >= 220) v.skyInLowerHalf += 1;
        }
    v.roadInLowerHalf /= lower;
    v.skyInLowerHalf /= lower;
    v.pureWhite = double(white) / (double(p.width) * p.height);
    v.green = double(green) / (double(p.width) * p.height);
    return v;
}

// The share of a box's pixels that are near white: on the mini map, its road.
double NearWhiteShare(const Picture& p, const PixelBox& box) {
    long white = 0, n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++n) {
            const unsigned char* q = p.At(x, y);
            const int lo = std::min({q[0], q[1], q[2]}), hi = std::max({q[0], q[1], q[2]});
            if (lo >= 200 && hi - lo <= 30) ++white;
        }
    return n ? double(white) / double(n) : 0.0;
}

// The share of a frame's pixels that are black or nearly so.
double BlackShare(const Picture& p) {
    long black = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* q = p.At(x, y);
            if (std::max({q[0], q[1], q[2]}) <= 12) ++black;
        }
    return double(black) / (double(p.width) * p.height);
}

// The share of a box's pixels that glow warm: a muzzle flash's orange rim, a shot's glow, sparks.
// (White alone would count the walls' white bands; a flash over them is white too, but its rim
// over the road and the red bands is not.)
double FlashShare(const Picture& p, const PixelBox& box) {
    long warm = 0, n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++n) {
            const unsigned char* q = p.At(x, y);
            if (q[0] >= 230 && q[1] >= 150 && q[0] - q[2] >= 80) ++warm;
        }
    return n ? double(warm) / double(n) : 0.0;
}

// The share of a box's pixels in the ammunition marks' yellow.
double YellowShare(const Picture& p, const PixelBox& box) {
    long yellow = 0, n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++n) {
            const unsigned char* q = p.At(x, y);
            if (q[0] > 200 && q[1] > 150 && q[2] < 120) ++yellow;
        }
    return n ? double(yellow) / double(n) : 0.0;
}

// The share of the lower half's pixels in the light car's blue paint: its own body in view.
double OwnBodyInLowerHalf(const Picture& p) {
    long blue = 0, n = 0;
    for (int y = p.height / 2; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x, ++n) {
            const unsigned char* q = p.At(x, y);
            if (q[0] < 90 && q[2] > 140 && q[2] > q[1] + 50) ++blue;
        }
    return n ? double(blue) / double(n) : 0.0;
}

// A line of text printed over the race, as the scripts print it: centred across the window in
// its row. Its middle (where any text of a few letters has glyphs) shows the strokes' pure white
// when it is printed (the scene's brightest, the haze at the horizon, stays short of it), and
// then what lies behind the strokes must be the dark of its panel, not the track.
struct OverRaceLine {
    double glyphs = 0.0;     // the share of the box in the strokes' white
    int strokes = 0;         // the most separate runs of that white on one row of the box
    double background = 1.0; // the median luminance of the rest of the box
    // A row through a printed line crosses the strokes of several letters; the road's white edge
    // line, which a car beside it brings into the middle of the view, crosses a row once.
    bool Printed() const { return glyphs >= 0.02 && strokes >= 4; }
};

OverRaceLine LookAtLine(const Screen& s, const Picture& p, const Rect& text) {
    const PixelBox box = Pixels(s, Rect{472, text.y, 80, text.h}, p);
    OverRaceLine line;
    std::vector<double> rest;
    auto isWhite = [&p](int x, int y) {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height) return false;
        const unsigned char* q = p.At(x, y);
        return std::min({q[0], q[1], q[2]}) == 255;
    };
    long white = 0, n = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        int runs = 0;
        for (int x = box.x0; x < box.x1; ++x, ++n) {
            if (isWhite(x, y)) {
                ++white;
                if (x == box.x0 || !isWhite(x - 1, y)) ++runs;
            } else {
                rest.push_back(Luminance(p.At(x, y)));
            }
        }
        line.strokes = std::max(line.strokes, runs);
    }
    line.glyphs = n ? double(white) / double(n) : 0.0;
    if (!rest.empty()) {
        std::nth_element(rest.begin(), rest.begin() + rest.size() / 2, rest.end());
        line.background = rest[rest.size() / 2];
    }
    return line;
}

// ---------------------------------------------------------------- the run

// The person's afternoon, in seconds of game time; the pictures taken on the way.
struct Step {
    double at;
    const char* picture;
};

struct Plan {
    std::string script;
    std::vector<Step> pictures;
    // Seconds of game time by which the person has quit: a run still going then is stranded (a
    // click that missed its button leaves the game waiting in some screen for good).
    double limit = 0.0;
};

// The game time a plan's run is given: its last event and a margin for the game to close.
constexpr double kLimitMargin = 30.0;

// The race's countdown ends some ten seconds after "Race" is clicked (the start camera's flight,
// then three, two, one).
constexpr double kRaceClicked = 9.0;
constexpr double kGo = kRaceClicked + 11.5;

Plan MakePlan(const Screen& screen, const std::map<std::string, Layout>& layouts) {
    InputScript in(screen, layouts);
    Plan plan;
    auto picture = [&plan](double at, const char* name) { plan.pictures.push_back({at, name}); };
    picture(1.0, "menu");
    in.Click(1.5, "mainmenu", "options");
    picture(2.5, "options");
    in.Click(3.0, "options", "sound_up");
    // The camera is the ninth action: eight steps from the first.
    for (int i = 0; i < 8; ++i) in.Click(3.5 + 0.4 * i, "options", "next_action");
    in.Click(7.0, "options", "assign");
    in.Tap(7.6, "V");
    picture(8.0, "rebound");
    in.Click(8.3, "options", "back");
    picture(8.8, "menu_again");
    in.Click(kRaceClicked, "mainmenu", "race");
    // The start camera's flight over the grid, before the countdown.
    picture(kRaceClicked + 4.0, "race_flight");
    const double r = kGo;
    // Fire held through the countdown (GO comes about a second before r): the guns answer from
    // GO on, so nothing fires yet.
    in.Hold(r - 3.5, r - 1.2, "Left Ctrl");
    picture(r - 1.5, "race_countdown_fire");
    picture(r + 0.5, "race_go");
    in.Hold(r, r + 6.0, "Up");
    in.Hold(r + 1.0, r + 2.0, "Left Ctrl");
    // In the burst, a tenth of a second apart: a flash lasts a tenth of a second of the interval
    // between shots, so one of the two shows one.
    picture(r + 1.45, "race_fire");
    picture(r + 1.55, "race_fire2");
    in.Hold(r + 2.0, r + 3.5, "Space");
    // A touch of Right takes the car past the one ahead of it on the grid, whose back the burst
    // would otherwise meet.
    in.Hold(r + 2.2, r + 2.3, "Right");
    picture(r + 3.0, "race_drive");
    // The camera key as rebound in the options: round the three views and back.
    in.Tap(r + 4.0, "V");
    picture(r + 4.4, "race_second_camera");
    in.Tap(r + 4.8, "V");
    // The third view: from the front bumper.
    picture(r + 5.0, "race_bumper");
    in.Tap(r + 5.2, "V");
    picture(r + 5.8, "race_chase");
    in.Tap(r + 6.5, "P");
    picture(r + 7.0, "race_paused");
    in.Tap(r + 7.5, "P");
    picture(r + 8.0, "race_resumed");
    in.Tap(r + 8.5, "Escape");
    picture(r + 9.0, "pause_menu");
    in.Click(r + 9.5, "pause", "resume");
    picture(r + 10.2, "race_after_pause_menu");
    in.Tap(r + 10.5, "Escape");
    in.Click(r + 11.0, "pause", "leave");
    picture(r + 12.0, "results");
    in.Click(r + 12.5, "results", "menu");
    picture(r + 13.5, "menu_after_race");
    in.Click(r + 14.0, "mainmenu", "save");
    picture(r + 14.8, "saved");
    in.Click(r + 15.2, "mainmenu", "load");
    picture(r + 16.0, "save_slots");
    in.Click(r + 16.4, "saves", "slot1");
    picture(r + 17.2, "loaded");
    in.Click(r + 17.6, "mainmenu", "quit");
    plan.script = in.Text();
    plan.limit = in.Last() + kLimitMargin;
    return plan;
}

// A person with a pad and no keyboard or mouse: the D-pad and A through the menus, B given to the
// camera in the options, the trigger and the stick in the race, fire, the camera, the pad pulled
// out and plugged in again, Start to pause, Back for the pause menu, the results, and Back again
// in the menu to quit.
Plan MakePadPlan(const Screen& screen, const std::map<std::string, Layout>& layouts) {
    InputScript in(screen, layouts);
    Plan plan;
    auto picture = [&plan](double at, const char* name) { plan.pictures.push_back({at, name}); };
    in.Line(0.2, "pad_plug");
    picture(1.0, "menu");
    // Down on the D-pad takes the focus to the first button, "Race", then "Car", "Level",
    // "Options".
    for (int i = 0; i < 4; ++i) in.PadTap(1.2 + 0.3 * i, "dpad_down");
    in.PadTap(2.4, "a");
    picture(3.0, "options");
    // To "Next action" (the fifth button), eight times to the camera, then "Assign" and B.
    for (int i = 0; i < 5; ++i) in.PadTap(3.2 + 0.3 * i, "dpad_down");
    for (int i = 0; i < 8; ++i) in.PadTap(4.8 + 0.3 * i, "a");
    in.PadTap(7.3, "dpad_down");
    in.PadTap(7.6, "a");
    in.PadTap(8.1, "b");
    picture(8.6, "options_rebound");
    // Back closes the options; the menu comes back with nothing chosen: down to "Race".
    in.PadTap(9.0, "back");
    in.PadTap(9.8, "dpad_down");
    constexpr double kPadRaceChosen = 10.2;
    in.PadTap(kPadRaceChosen, "a");
    const double r = kPadRaceChosen + (kGo - kRaceClicked);
    picture(r - 0.3, "race_go");
    in.PadAxis(r, "rt", 1000);
    in.PadAxis(r + 1.5, "leftx", 350);
    in.PadAxis(r + 2.5, "leftx", 0);
    in.PadHold(r + 1.0, r + 2.0, "a");
    picture(r + 4.0, "race_drive");
    // The camera on B, as rebound.
    in.PadTap(r + 4.5, "b");
    picture(r + 5.0, "race_second_camera");
    // Pulled out with the trigger held, and plugged in again: it lets go, and plays on.
    in.Line(r + 5.5, "pad_unplug");
    in.Line(r + 6.0, "pad_plug");
    in.PadTap(r + 6.5, "start");
    picture(r + 7.0, "race_paused");
    in.PadTap(r + 7.5, "start");
    picture(r + 8.0, "race_resumed");
    in.PadTap(r + 8.5, "back");
    picture(r + 9.0, "pause_menu");
    // Up with nothing chosen takes the last button, "Leave".
    in.PadTap(r + 9.5, "dpad_up");
    in.PadTap(r + 10.0, "a");
    picture(r + 11.0, "results");
    in.PadTap(r + 11.5, "a");
    picture(r + 12.5, "menu_after_race");
    in.PadTap(r + 13.0, "back");
    plan.script = in.Text();
    plan.limit = in.Last() + kLimitMargin;
    return plan;
}

// The three cameras in the order C goes round them, from the race's first.
const char* const kCameras[] = {"behind_above", "low_behind", "bumper"};

// Escape in the race, "Leave race" in the pause menu, "Continue" on the results and "Quit" in the
// main menu, each when the one before has had time to show.
void LeaveByThePauseMenuAndQuit(InputScript& in, double t) {
    in.Tap(t, "Escape");
    in.Click(t + 0.6, "pause", "leave");
    in.Click(t + 1.8, "results", "menu");
    in.Click(t + 3.3, "mainmenu", "quit");
}

// A person who opens the pause menu at GO, while the start's "Nitro bonus" line shows, resumes,
// then drives up the first straight with the throttle held and, in each camera in turn, holds
// Right and Left for a moment each; then leaves the race, goes back to the menu and quits. Two
// frames a tenth of a second apart near the end of every hold show which way the view turns.
Plan MakeTurnPlan(const Screen& screen, const std::map<std::string, Layout>& layouts) {
    InputScript in(screen, layouts);
    Plan plan;
    auto picture = [&plan](double at, const char* name) { plan.pictures.push_back({at, name}); };
    in.Click(kRaceClicked, "mainmenu", "race");
    const double r = kGo;
    // GO comes about a second before r, with the start's line; P resumes at once, so that the
    // car leaves the grid close behind the others, before they close the way ahead.
    in.Tap(r - 0.75, "Escape");
    picture(r - 0.6, "pause_at_go");
    in.Tap(r - 0.5, "P");
    in.Hold(r - 0.45, r + 7.8, "Up");
    // A picture's name is kept by the plan as it is: these live as long as the program.
    static const char* const kFrames[3][2][2] = {
        {{"turn_behind_above_Right_a", "turn_behind_above_Right_b"},
         {"turn_behind_above_Left_a", "turn_behind_above_Left_b"}},
        {{"turn_low_behind_Right_a", "turn_low_behind_Right_b"}, {"turn_low_behind_Left_a", "turn_low_behind_Left_b"}},
        {{"turn_bumper_Right_a", "turn_bumper_Right_b"}, {"turn_bumper_Left_a", "turn_bumper_Left_b"}}};
    // The car pulls gently: the first hold waits until it is past a crawl, where a turn shows.
    // The later cameras turn Left first: the car leaves a pair of turns drifting to the right, and
    // so keeps clear of the right-hand wall.
    for (int i = 0; i < 3; ++i) {
        // All before the first bend, whose outer wall a car driven straight on meets.
        const double t = r + 2.0 + 1.5 * i;
        // C goes on to the next camera before each but the first.
        if (i > 0) in.Tap(t - 0.3, "C");
        for (int n = 0; n < 2; ++n) {
            const int k = i > 0 ? 1 - n : n;
            // The chase cameras follow the car's turn a moment late: the frames are taken late in
            // each hold, once the view turns with the car.
            const double from = t + 0.7 * n;
            in.Hold(from, from + 0.6, k == 0 ? "Right" : "Left");
            picture(from + 0.4, kFrames[i][k][0]);
            picture(from + 0.5, kFrames[i][k][1]);
        }
    }
    LeaveByThePauseMenuAndQuit(in, r + 8.0);
    plan.script = in.Text();
    plan.limit = in.Last() + kLimitMargin;
    return plan;
}

// The menus by the keys (the arrows, Enter, Escape) or by the pad (the D-pad, A, Back).
struct MenuControls {
    bool pad;
    void Down(InputScript& in, double t) const { pad ? in.PadTap(t, "dpad_down") : in.Tap(t, "Down"); }
    void Press(InputScript& in, double t) const { pad ? in.PadTap(t, "a") : in.Hold(t, t + 0.1, "Return"); }
    void Back(InputScript& in, double t) const { pad ? in.PadTap(t, "back") : in.Tap(t, "Escape"); }
};

// The first game on a fresh game root: down to the level button (after "Race" and "Car"), pressed
// twice (Easy to Normal to Hard), down once more to leave it, and back, which ends the game.
Plan MakeLevelChoicePlan(const Screen& screen, const std::map<std::string, Layout>& layouts, bool pad) {
    InputScript in(screen, layouts);
    const MenuControls menu{pad};
    Plan plan;
    auto picture = [&plan](double at, const char* name) { plan.pictures.push_back({at, name}); };
    if (pad) in.Line(0.2, "pad_plug");
    picture(1.0, "menu_fresh");
    for (int i = 0; i < 3; ++i) menu.Down(in, 1.5 + 0.3 * i);
    menu.Press(in, 2.6);
    menu.Press(in, 3.2);
    menu.Down(in, 3.7);
    picture(4.2, "menu_chosen");
    menu.Back(in, 4.6);
    plan.script = in.Text();
    plan.limit = in.Last() + kLimitMargin;
    return plan;
}

// The second game, on the root the first left: the menu as it opens, "Race" (the first button),
// and once the race runs, back to the pause menu, back again to leave for the results, back to
// the menu and back to end the game.
Plan MakeLevelRacePlan(const Screen& screen, const std::map<std::string, Layout>& layouts, bool pad) {
    InputScript in(screen, layouts);
    const MenuControls menu{pad};
    Plan plan;
    auto picture = [&plan](double at, const char* name) { plan.pictures.push_back({at, name}); };
    if (pad) in.Line(0.2, "pad_plug");
    picture(1.0, "menu_restarted");
    menu.Down(in, 1.5);
    constexpr double kChosen = 1.9;
    menu.Press(in, kChosen);
    const double r = kChosen + (kGo - kRaceClicked);
    picture(r + 1.0, "race");
    menu.Back(in, r + 1.5);
    menu.Back(in, r + 2.2);
    picture(r + 3.0, "results");
    menu.Back(in, r + 3.5);
    menu.Back(in, r + 5.0);
    plan.script = in.Text();
    plan.limit = in.Last() + kLimitMargin;
    return plan;
}

// The row where the sky ends in the middle of the picture (the horizon), or -1: the first row
// under the sky that is mostly not sky (the car below is blue too).
int HorizonRow(const Picture& p) {
    bool seenSky = false;
    for (int y = 0; y < p.height; ++y) {
        int sky = 0, n = 0;
        for (int x = p.width / 4; x < p.width * 3 / 4; ++x, ++n) {
            const unsigned char* q = p.At(x, y);
            if (q[2] > 150 && q[2] > q[0] + 20) ++sky;
        }
        if (sky * 2 > n)
            seenSky = true;
        else if (seenSky)
            return y;
    }
    return -1;
}

// How far the view moved to the left from picture a to picture b, in pixels (negative: to the
// right): the shift that best lays b's band of far scenery (around a's horizon, between the
// head-up display's corner panels) over a's. Only far things are compared: in a tenth of a
// second the car's own travel moves near walls and cars across the view more than its turn
// does, while at the horizon only the turn shows. A view that turns right shows the world moving
// to the left. The band's columns are compared by their mean grey with the slow changes across
// taken out.
int ViewShiftLeft(const Picture& a, const Picture& b) {
    const int horizon = HorizonRow(a) >= 0 ? HorizonRow(a) : a.height * 2 / 5;
    const auto columns = [horizon](const Picture& p) {
        const int y0 = std::max(0, horizon - p.height / 24), y1 = std::min(p.height, horizon + p.height / 16);
        std::vector<double> mean(static_cast<std::size_t>(p.width), 0.0);
        for (int x = 0; x < p.width; ++x) {
            double sum = 0;
            for (int y = y0; y < y1; ++y) sum += (p.At(x, y)[0] + p.At(x, y)[1] + p.At(x, y)[2]) / 3.0;
            mean[static_cast<std::size_t>(x)] = sum / (y1 - y0);
        }
        std::vector<double> detail(mean.size(), 0.0);
        constexpr int kSpan = 15;
        for (int x = 0; x < p.width; ++x) {
            const int from = std::max(0, x - kSpan), to = std::min(p.width, x + kSpan + 1);
            double sum = 0;
            for (int k = from; k < to; ++k) sum += mean[static_cast<std::size_t>(k)];
            detail[static_cast<std::size_t>(x)] = mean[static_cast<std::size_t>(x)] - sum / (to - from);
        }
        return detail;
    };
    const std::vector<double> ca = columns(a), cb = columns(b);
    const int reach = a.width / 10;
    // The corner panels reach down to the horizon in the higher cameras: their columns stay out.
    const int x0 = std::max(reach, a.width * 25 / 100), x1 = std::min(a.width - reach, a.width * 78 / 100);
    int best = 0;
    double bestError = 1e300;
    for (int shift = -reach; shift <= reach; ++shift) {
        double error = 0;
        for (int x = x0; x < x1; ++x)
            error += std::abs(cb[static_cast<std::size_t>(x)] - ca[static_cast<std::size_t>(x + shift)]);
        if (error < bestError) {
            bestError = error;
            best = shift;
        }
    }
    return best;
}

struct PersonRun {
    Screen screen;
    kxtest::TempDir root;
    kxtest::TempDir out;
    fs::path pictures;
    Plan plan;
    std::unique_ptr<demogame::Game> game;
    std::map<std::string, Picture> shots;

    std::string Stderr() const { return demogame::ReadWhole(fs::path(out.Path()) / "stderr.txt"); }
    std::string Name() const { return std::to_string(screen.width) + "x" + std::to_string(screen.height); }
    bool pad = false;
    // The run's kind, the start of its pictures' names.
    std::string kind = "front_door_";
    std::string Prefix() const {
        return (pad && kind == "front_door_" ? std::string("front_door_pad_") : kind) + Name() + "_";
    }
    // Still running at its plan's limit of game time, and stopped.
    bool stranded = false;
    fs::path StrandedPicture() const { return pictures / (Prefix() + "stranded.png"); }
};

std::map<std::string, Layout> DemoLayouts() {
    std::map<std::string, Layout> layouts;
    for (const char* name :
         {"mainmenu", "options", "pause", "results", "saves", "gamemenu", "game_interface", "helper", "achievement"})
        layouts[name] = ReadLayout(name);
    return layouts;
}

// The demo's game root copied for a run; a pad's run gets the bindings as the checkout ships them
// (a game root built before keeps the player's file).
void CopyRoot(PersonRun& run, bool pad) {
    std::error_code ec;
    fs::copy(KX_DATA_DIR, run.root.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    if (pad)
        fs::copy_file(fs::path(KX_CHECKOUT_DATA) / "Actions.cfg", fs::path(run.root.Path()) / "Actions.cfg",
                      fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    run.pad = pad;
}

// The game started in the run's root with the plan's input and pictures.
void Launch(PersonRun& run, Plan plan) {
    std::error_code ec;
    run.plan = std::move(plan);
    const fs::path script = fs::path(run.out.Path()) / "person.txt";
    {
        std::ofstream file(script);
        file << run.plan.script;
    }
    run.pictures = fs::path(KX_PICTURES_DIR);
    fs::create_directories(run.pictures, ec);
    std::string capture;
    for (const Step& step : run.plan.pictures) {
        const fs::path png = run.pictures / (run.Prefix() + step.picture + ".png");
        fs::remove(png, ec);
        char at[32];
        std::snprintf(at, sizeof at, "%.3f", step.at);
        capture += (capture.empty() ? "" : ",") + std::string(at) + ":" + png.string();
    }
    // The picture at the limit is taken only by a run that has not quit by then: the sign that
    // it is stranded, and what it shows is where.
    fs::remove(run.StrandedPicture(), ec);
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.3f", run.plan.limit);
    capture += "," + std::string(limit) + ":" + run.StrandedPicture().string();
    run.game = std::make_unique<demogame::Game>(
        run.root.Path(),
        std::map<std::string, std::string>{
            {"KORVAXA_FIXED_STEP", "1"}, {"KORVAXA_INPUT_SCRIPT", script.string()}, {"KORVAXA_CAPTURE", capture}},
        run.out.Path() + "/stderr.txt", run.Name());
}

void Start(PersonRun& run, const std::map<std::string, Layout>& layouts, bool pad = false,
           Plan (*makePlan)(const Screen&, const std::map<std::string, Layout>&) = nullptr) {
    CopyRoot(run, pad);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Launch(run, makePlan ? makePlan(run.screen, layouts)
                         : (pad ? MakePadPlan(run.screen, layouts) : MakePlan(run.screen, layouts)));
}

// Waits for the runs' games: each ends by itself, or is stopped once it has passed its plan's
// limit of game time (its picture at the limit was taken), stranded; the wall-clock guard of the
// demo's tests stays above it. Answers how long each took.
std::vector<double> WaitForPeople(const std::vector<PersonRun*>& runs) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> took(runs.size(), -1.0);
    while (std::chrono::steady_clock::now() < start + demogame::kGameWallLimit) {
        bool all = true;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            PersonRun& run = *runs[i];
            if (took[i] >= 0.0) continue;
            if (run.game->Poll()) {
                took[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                continue;
            }
            all = false;
            std::error_code ec;
            if (!run.stranded && fs::exists(run.StrandedPicture(), ec)) {
                run.stranded = true;
                run.game->Signal(SIGTERM);
            }
        }
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return took;
}

// Where a stranded run stood: the step of its plan whose picture its screen at the limit is most
// like, and that picture's time.
std::string WhereStranded(const PersonRun& run) {
    Picture last;
    if (!last.Load(run.StrandedPicture())) return "no picture of its screen at the limit";
    std::string nearest = "none of its steps";
    double best = 1e9, at = 0.0;
    for (const Step& step : run.plan.pictures) {
        Picture p;
        if (!p.Load(run.pictures / (run.Prefix() + step.picture + ".png")) || p.width != last.width ||
            p.height != last.height)
            continue;
        const double d = Difference(p, last, PixelBox{0, 0, p.width, p.height});
        if (d < best) {
            best = d;
            nearest = step.picture;
            at = step.at;
        }
    }
    // A mean difference this small is the same screen with the scene moved on behind it.
    constexpr double kSameScreen = 12.0;
    char text[512];
    if (best <= kSameScreen)
        std::snprintf(text, sizeof text, "its screen there is the one of the step \"%s\" at %.1f s (%s)",
                      nearest.c_str(), at, run.StrandedPicture().string().c_str());
    else
        std::snprintf(text, sizeof text,
                      "its screen there is none of its steps' (the nearest, \"%s\" at %.1f s, differs by %.0f of "
                      "255): see %s",
                      nearest.c_str(), at, best, run.StrandedPicture().string().c_str());
    return text;
}

// A run that had to be stopped at its limit fails, saying where it stranded.
void ExpectNotStranded(const PersonRun& run) {
    EXPECT_FALSE(run.stranded) << run.Name() << ": the person had not quit by " << run.plan.limit
                               << " s of game time, stranded: " << WhereStranded(run) << "\n"
                               << run.Stderr();
}

// The labels each picture must show readably: (layout, text) pairs with the width of the box the
// text is looked for in (design units, from its position; short of the next element).
struct Label {
    const char* layout;
    const char* text;
    double width;
};

const std::map<std::string, std::vector<Label>> kLabels = {
    {"menu",
     {{"mainmenu", "title", 200},
      {"mainmenu", "race_text", 100},
      {"mainmenu", "car_text", 60},
      {"mainmenu", "car", 100},
      {"mainmenu", "level_text", 80},
      {"mainmenu", "level", 100},
      {"mainmenu", "options_text", 100},
      {"mainmenu", "load_text", 100},
      {"mainmenu", "save_text", 100},
      {"mainmenu", "quit_text", 100}}},
    {"options",
     {{"options", "title", 200},
      {"options", "sound_label", 200},
      {"options", "music_label", 200},
      {"options", "sound", 60},
      {"options", "music", 60},
      {"options", "keys_label", 100},
      {"options", "action", 200},
      {"options", "key", 60},
      {"options", "next_action_text", 160},
      {"options", "assign_text", 160},
      {"options", "back_text", 100}}},
    {"rebound", {{"options", "key", 60}}},
    {"pause_menu",
     {{"pause", "title", 200},
      {"pause", "resume_text", 160},
      {"pause", "options_text", 160},
      {"pause", "leave_text", 160}}},
    {"results",
     {{"results", "title", 200},
      {"results", "place_label", 100},
      {"results", "place", 100},
      {"results", "time_label", 100},
      {"results", "time", 100},
      {"results", "menu_text", 100}}},
    {"saved", {{"mainmenu", "message", 200}}},
    {"save_slots",
     {{"saves", "title", 200},
      {"saves", "slot1_text", 200},
      {"saves", "slot2_text", 200},
      {"saves", "back_text", 100}}},
    {"loaded", {{"mainmenu", "message", 200}}},
};

class FrontDoorTest : public ::testing::Test {};

TEST_F(FrontDoorTest, APersonPlaysFromTheMenuThroughARaceToSavingLoadingAndQuitting) {
    const std::map<std::string, Layout> layouts = DemoLayouts();
    PersonRun small, wide;
    small.screen = {640, 480};
    wide.screen = {1280, 720};
    Start(small, layouts);
    Start(wide, layouts);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<double> took = WaitForPeople({&small, &wide});
    std::printf("front-door runs took %.1f s (640 x 480) and %.1f s (1280 x 720)\n", took[0], took[1]);

    for (PersonRun* run : {&small, &wide}) {
        SCOPED_TRACE(run->Name());
        ExpectNotStranded(*run);
        if (run->stranded) continue;
        ASSERT_TRUE(run->game->Poll()) << "the game did not end in time\n" << run->Stderr();
        // "Quit" ended it cleanly.
        EXPECT_EQ(run->game->Status(), 0) << run->Stderr();
        const std::string err = run->Stderr();
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "Script Error"})
            EXPECT_EQ(err.find(report), std::string::npos) << err;

        // The options' changes were written: the sound volume one step up, the camera on V.
        const fs::path root = run->root.Path();
        CPSettings settings;
        std::string error;
        ASSERT_TRUE(settings.Load((root / "config.cfg").string(), &error)) << error;
        EXPECT_NE(demogame::ReadWhole(root / "config.cfg").find("soundVolume = 0.6"), std::string::npos)
            << demogame::ReadWhole(root / "config.cfg");
        Platform::GamePaths().SetRoot(run->root.Path());
        std::vector<Input::ActionLine> actions;
        EXPECT_EQ(Input::ReadActionsFile("Actions.cfg", actions), 0);
        EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [](const Input::ActionLine& a) {
            return a.action == "camera" && a.key == "V";
        })) << demogame::ReadWhole(root / "Actions.cfg");
        // The save was written into the first slot and loads.
        CPGameData saved;
        EXPECT_TRUE(saved.ReadSave("save0.sav"));
        EXPECT_EQ(saved.saveSlot, 0);
        EXPECT_EQ(saved.profileName, "Driver");

        for (const Step& step : run->plan.pictures) {
            const fs::path png = run->pictures / (run->Prefix() + step.picture + ".png");
            Picture picture;
            ASSERT_TRUE(picture.Load(png)) << png;
            EXPECT_EQ(picture.width, run->screen.width);
            EXPECT_EQ(picture.height, run->screen.height);
            run->shots[step.picture] = std::move(picture);
        }
        const Screen& s = run->screen;
        const auto& shot = run->shots;
        const auto box = [&](const char* layout, const char* element) {
            const Layout& l = layouts.at(layout);
            const auto button = l.buttons.find(element);
            return Pixels(s, button != l.buttons.end() ? button->second : l.windows.at(element), shot.at("menu"));
        };

        // The menu stands on a quiet background, the same in every frame: the strip left of the
        // menu's panel.
        const PixelBox left = Pixels(s, Rect{20, 20, 200, 728}, shot.at("menu"));
        for (const char* name : {"menu", "menu_again", "menu_after_race"}) {
            EXPECT_LT(Roughness(shot.at(name), left), 6.0) << name << ": the background is noise";
        }
        EXPECT_LT(Difference(shot.at("menu"), shot.at("menu_again"), left), 2.0);
        EXPECT_LT(Difference(shot.at("menu"), shot.at("menu_after_race"), left), 2.0);

        // Closed windows are gone: the options' panel once "Back" was clicked (the menu shows
        // again), the menu once the race runs, the pause menu once resumed, the results once
        // back in the menu, the save slots once one was loaded.
        const PixelBox options = box("options", "panel");
        EXPECT_GT(Difference(shot.at("options"), shot.at("menu_again"), options), 10.0);
        EXPECT_LT(Difference(shot.at("menu"), shot.at("menu_again"), box("mainmenu", "panel")), 2.0);
        EXPECT_GT(Difference(shot.at("menu"), shot.at("race_drive"), box("mainmenu", "panel")), 10.0);
        EXPECT_GT(Difference(shot.at("pause_menu"), shot.at("race_after_pause_menu"), box("pause", "panel")), 10.0);
        EXPECT_GT(Difference(shot.at("results"), shot.at("menu_after_race"), box("results", "panel")), 10.0);
        EXPECT_GT(Difference(shot.at("save_slots"), shot.at("loaded"), box("saves", "panel")), 10.0);
        // The race's head-up display left with the race.
        const PixelBox speedometer = Pixels(s, layouts.at("game_interface").windows.at("speedometer"), shot.at("menu"));
        EXPECT_LT(Difference(shot.at("menu"), shot.at("menu_after_race"), speedometer), 2.0);

        // The pause dims the whole window, also beside the middle 4:3 band of a wide one.
        const PixelBox edge{0, 0, std::max(8, s.X(0)), s.height};
        EXPECT_LT(MeanGrey(shot.at("race_paused"), edge), 0.75 * MeanGrey(shot.at("race_resumed"), edge));

        // Every label reads: a contrast of 4.5 : 1 at least against what it is printed on.
        for (const auto& [name, labels] : kLabels) {
            for (const Label& label : labels) {
                Rect r = layouts.at(label.layout).texts.at(label.text);
                r.w = label.width;
                const double ratio = LabelContrast(shot.at(name), Pixels(s, r, shot.at(name)));
                EXPECT_GE(ratio, 4.5) << name << ": " << label.layout << " " << label.text;
            }
        }

        // The race as the chase camera shows it: road in the lower half, not sky, and no glare.
        for (const char* name : {"race_go", "race_drive", "race_chase", "race_after_pause_menu"}) {
            const RaceView view = LookAtRace(shot.at(name));
            EXPECT_GE(view.roadInLowerHalf, 0.3) << name;
            EXPECT_LE(view.skyInLowerHalf, 0.25) << name;
            EXPECT_LE(view.pureWhite, 0.03) << name;
            // The scenery is drawn, not only the cars on an empty plain: the grass beside the road.
            EXPECT_GE(view.green, 0.03) << name;
        }
        // The mini map turns and slides with the car, so the road on it runs through its middle,
        // under the player's arrow; a map drawn standing still shows the inside of the track's
        // loop there (about 3 % near white, against 12 % where the road bends away under the arrow
        // in the first bend and about half on a straight).
        Rect middle = layouts.at("game_interface").windows.at("map_self");
        middle = Rect{middle.x - 12, middle.y - 12, middle.w + 24, middle.h + 24};
        for (const char* name : {"race_go", "race_drive", "race_chase"})
            EXPECT_GE(NearWhiteShare(shot.at(name), Pixels(s, middle, shot.at(name))), 0.09) << name;
        // No glare through the other cameras or in the start camera's flight either.
        for (const char* name : {"race_flight", "race_second_camera"})
            EXPECT_LE(LookAtRace(shot.at(name)).pureWhite, 0.03) << name;
        // The flight is seen at once: the race does not open on a black view.
        EXPECT_LE(BlackShare(shot.at("race_flight")), 0.3) << "the start camera's flight is black";

        // No word floats over the track: every line printed over the race stands on its panel.
        // At GO the start's nitro crate has just been taken, and says so.
        const std::pair<const char*, const char*> lines[] = {{"game_interface", "message"},
                                                             {"game_interface", "bonus"},
                                                             {"game_interface", "wrong_way"},
                                                             {"helper", "hint"},
                                                             {"achievement", "achievement"}};
        for (const char* name : {"race_go", "race_fire", "race_drive", "race_second_camera", "race_bumper",
                                 "race_chase", "race_after_pause_menu"})
            for (const auto& [layout, text] : lines) {
                const OverRaceLine line = LookAtLine(s, shot.at(name), layouts.at(layout).texts.at(text));
                if (!line.Printed()) continue;
                EXPECT_LE(line.background, 0.1) << name << ": \"" << text << "\" is printed without its panel";
            }
        EXPECT_TRUE(LookAtLine(s, shot.at("race_go"), layouts.at("game_interface").texts.at("message")).Printed())
            << "no message at GO";

        // The gun shows it fires: flashes at the muzzle and the shots' glow and sparks in the
        // middle of the view above the car, which shows none of them before the burst.
        const PixelBox aboveCar{s.width * 2 / 5, s.height * 42 / 100, s.width * 3 / 5, s.height * 62 / 100};
        const double flash =
            std::max(FlashShare(shot.at("race_fire"), aboveCar), FlashShare(shot.at("race_fire2"), aboveCar));
        std::printf("%s: %.4f of the view above the car flashes in the burst, %.4f before\n", run->Name().c_str(),
                    flash, FlashShare(shot.at("race_go"), aboveCar));
        EXPECT_GE(flash, 0.01) << "the held fire shows no shot";
        EXPECT_LE(FlashShare(shot.at("race_go"), aboveCar), 0.003);

        // A second's burst takes the last of the seventeen ammunition marks away; the first stays.
        const Layout& panel = layouts.at("gamemenu");
        const PixelBox last = Pixels(s, panel.windows.at("bullet17"), shot.at("race_go"));
        const PixelBox first = Pixels(s, panel.windows.at("bullet1"), shot.at("race_go"));
        // Fire held through the countdown fires nothing: the whole row of ammunition marks is
        // there at its end and at GO. (The count's figures are as warm as a flash: the row tells.)
        EXPECT_GE(YellowShare(shot.at("race_countdown_fire"), last), 0.5) << "ammunition spent in the countdown";
        EXPECT_GE(YellowShare(shot.at("race_go"), last), 0.5) << "ammunition spent in the countdown";
        EXPECT_LE(YellowShare(shot.at("race_drive"), last), 0.1) << "the ammunition row did not go down";
        EXPECT_GE(YellowShare(shot.at("race_drive"), first), 0.5);

        // The bumper view shows the road ahead, none of the car's own body.
        const RaceView bumper = LookAtRace(shot.at("race_bumper"));
        EXPECT_GE(bumper.roadInLowerHalf, 0.3);
        EXPECT_LE(bumper.pureWhite, 0.03);
        EXPECT_LE(OwnBodyInLowerHalf(shot.at("race_bumper")), 0.01) << "the bumper view shows the car";
        // The chase view behind it does show the car: the measure sees it.
        EXPECT_GE(OwnBodyInLowerHalf(shot.at("race_chase")), 0.03);
    }
}

// Right turns the car to the right as the screen shows it, and Left to the left, in each of the
// three cameras: judged from the pictures of the game, not from the car's script (the drivers of
// the autoplay send the same keys, so a car and drivers turned round together would pass their
// tests). The pause menu opened at GO, while the start's line shows, stands alone: the line goes.
TEST_F(FrontDoorTest, RightTurnsTheViewRightAndLeftLeftInEveryCamera) {
    const std::map<std::string, Layout> layouts = DemoLayouts();
    PersonRun run;
    run.screen = {640, 480};
    run.kind = "front_door_turns_";
    Start(run, layouts, false, MakeTurnPlan);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<double> took = WaitForPeople({&run});
    std::printf("the turning run took %.1f s\n", took[0]);
    ExpectNotStranded(run);
    if (run.stranded) return;
    ASSERT_TRUE(run.game->Poll()) << "the game did not end in time\n" << run.Stderr();
    EXPECT_EQ(run.game->Status(), 0) << run.Stderr();
    std::map<std::string, Picture> shot;
    for (const Step& step : run.plan.pictures) {
        const fs::path png = run.pictures / (run.Prefix() + step.picture + ".png");
        ASSERT_TRUE(shot[step.picture].Load(png)) << png;
    }
    struct Case {
        const char* key;
        int sign; // +1: the world moves to the left in the view, the car turns right
    };
    const Case cases[] = {{"Right", +1}, {"Left", -1}};
    for (const char* camera : kCameras)
        for (const Case& c : cases) {
            const std::string name = std::string("turn_") + camera + "_" + c.key + "_";
            const int shift = ViewShiftLeft(shot.at(name + "a"), shot.at(name + "b"));
            std::printf("%s held in the %s camera: the view moved %d pixels to the left\n", c.key, camera, shift);
            EXPECT_GE(shift * c.sign, 3) << c.key << " in the " << camera << " camera turns the view the wrong way";
        }

    // The pause menu at GO: the start's line was hidden with its panel, which would otherwise stand
    // dark over the race above the menu.
    const Screen& s = run.screen;
    const PixelBox line = Pixels(s, Rect{472, 150, 80, 48}, shot.at("pause_at_go"));
    long dark = 0, n = 0;
    for (int y = line.y0; y < line.y1; ++y)
        for (int x = line.x0; x < line.x1; ++x, ++n) {
            const unsigned char* q = shot.at("pause_at_go").At(x, y);
            if (std::max({q[0], q[1], q[2]}) < 35) ++dark;
        }
    EXPECT_LE(double(dark) / double(n), 0.2) << "a race line stands over the pause menu";
}

TEST_F(FrontDoorTest, APersonWithAPadPlaysFromTheMenuThroughARaceToTheResultsAndQuits) {
    const std::map<std::string, Layout> layouts = DemoLayouts();
    PersonRun run;
    run.screen = {640, 480};
    Start(run, layouts, true);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<double> took = WaitForPeople({&run});
    std::printf("the pad's run took %.1f s\n", took[0]);
    ExpectNotStranded(run);
    if (run.stranded) return;
    ASSERT_TRUE(run.game->Poll()) << "the game did not end in time\n" << run.Stderr();
    // Back in the menu ended it cleanly.
    EXPECT_EQ(run.game->Status(), 0) << run.Stderr();
    const std::string err = run.Stderr();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "Script Error"})
        EXPECT_EQ(err.find(report), std::string::npos) << err;
    Platform::GamePaths().SetRoot(run.root.Path());
    std::vector<Input::ActionLine> actions;
    EXPECT_EQ(Input::ReadActionsFile("Actions.cfg", actions), 0);
    // The bindings written at the end keep the pad's lines, the camera's as rebound in the options.
    const auto bound = [&actions](const char* action, const char* key, const char* flag) {
        return std::any_of(actions.begin(), actions.end(), [&](const Input::ActionLine& a) {
            return a.action == action && a.key == key && a.flag == flag;
        });
    };
    const std::string written = demogame::ReadWhole(fs::path(run.root.Path()) / "Actions.cfg");
    EXPECT_TRUE(bound("accelerate", "41", "true")) << written;
    EXPECT_TRUE(bound("camera", "1", "true")) << written;
    EXPECT_FALSE(bound("camera", "3", "true")) << written;
    EXPECT_TRUE(bound("camera", "C", "false")) << written;

    std::map<std::string, Picture> shot;
    for (const Step& step : run.plan.pictures) {
        const fs::path png = run.pictures / (run.Prefix() + step.picture + ".png");
        ASSERT_TRUE(shot[step.picture].Load(png)) << png;
    }
    const Screen& s = run.screen;
    const auto box = [&](const char* layout, const char* element) {
        const Layout& l = layouts.at(layout);
        const auto button = l.buttons.find(element);
        return Pixels(s, button != l.buttons.end() ? button->second : l.windows.at(element), shot.at("menu"));
    };
    // A on "Race" started the race: the menu is gone.
    EXPECT_GT(Difference(shot.at("menu"), shot.at("race_drive"), box("mainmenu", "panel")), 10.0);
    // The trigger drove the car: the speedometer moved off its rest.
    EXPECT_GT(Difference(shot.at("race_go"), shot.at("race_drive"), box("game_interface", "speedometer")), 2.0);
    // The options opened from the pad, and show the camera's new pad control readably.
    EXPECT_GT(Difference(shot.at("menu"), shot.at("options"), box("options", "panel")), 10.0);
    Rect padText = layouts.at("options").texts.at("pad");
    padText.w = 160;
    EXPECT_GE(LabelContrast(shot.at("options_rebound"), Pixels(s, padText, shot.at("menu"))), 4.5);
    // B, rebound, went to the next camera: the view changed as a whole.
    EXPECT_GT(Difference(shot.at("race_drive"), shot.at("race_second_camera"),
                         Pixels(s, Rect{0, 0, 1024, 768}, shot.at("menu"))),
              10.0);
    // Start paused (the window dims) and resumed.
    const PixelBox edge{0, 0, std::max(8, s.X(0)), s.height};
    EXPECT_LT(MeanGrey(shot.at("race_paused"), edge), 0.75 * MeanGrey(shot.at("race_resumed"), edge));
    // Back opened the pause menu; Up and A left the race for its results; A again went back to
    // the menu.
    EXPECT_GT(Difference(shot.at("race_resumed"), shot.at("pause_menu"), box("pause", "panel")), 10.0);
    EXPECT_GT(Difference(shot.at("results"), shot.at("menu_after_race"), box("results", "panel")), 10.0);
    EXPECT_LT(
        Difference(shot.at("menu"), shot.at("menu_after_race"), Pixels(s, Rect{20, 20, 200, 728}, shot.at("menu"))),
        2.0);
    EXPECT_GE(LabelContrast(shot.at("results"), Pixels(
                                                    s,
                                                    [&] {
                                                        Rect r = layouts.at("results").texts.at("title");
                                                        r.w = 200;
                                                        return r;
                                                    }(),
                                                    shot.at("results"))),
              4.5);
}

// A game opened only to look at its menu and leave it with Escape, which ends the game.
Plan MakeMenuOnlyPlan(const Screen& screen, const std::map<std::string, Layout>& layouts) {
    InputScript in(screen, layouts);
    Plan plan;
    plan.pictures.push_back({1.0, "menu"});
    in.Tap(1.5, "Escape");
    plan.script = in.Text();
    plan.limit = in.Last() + kLimitMargin;
    return plan;
}

// A game root opens on the level its config.cfg keeps, and on Easy when it keeps none of the
// menu's levels (a new root's 0, or a value edited in by hand): the menu shows it, and the game
// writes it back when it ends.
TEST_F(FrontDoorTest, AGameOpensOnTheLevelItsConfigKeepsAndOnEasyOtherwise) {
    const std::map<std::string, Layout> layouts = DemoLayouts();
    struct Case {
        int kept;   // "cam_speed" in config.cfg before the game
        int opened; // the level the game opens on
        const char* shown;
    };
    const Case cases[] = {
        {0, demogame::kEasyLevel, "easy"},
        {demogame::kEasyLevel, demogame::kEasyLevel, "easy"},
        {demogame::kNormalLevel, demogame::kNormalLevel, "normal"},
        {demogame::kHardLevel, demogame::kHardLevel, "hard"},
        {4, demogame::kEasyLevel, "easy"},
        {10, demogame::kEasyLevel, "easy"},
        {-3, demogame::kEasyLevel, "easy"},
    };
    std::map<int, Picture> menus;
    for (const Case& c : cases) {
        SCOPED_TRACE("cam_speed " + std::to_string(c.kept));
        PersonRun run;
        run.screen = {640, 480};
        run.kind = "front_door_kept_level_" + std::to_string(c.kept) + "_";
        CopyRoot(run, false);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(demogame::SetLevel(run.root.Path(), c.kept));
        Launch(run, MakeMenuOnlyPlan(run.screen, layouts));
        WaitForPeople({&run});
        ExpectNotStranded(run);
        if (run.stranded) continue;
        ASSERT_TRUE(run.game->Poll()) << "the game did not end in time\n" << run.Stderr();
        EXPECT_EQ(run.game->Status(), 0) << run.Stderr();
        EXPECT_EQ(demogame::ConfigLevel(run.root.Path()), c.opened)
            << demogame::ReadWhole(fs::path(run.root.Path()) / "config.cfg");
        const fs::path png = run.pictures / (run.Prefix() + "menu.png");
        ASSERT_TRUE(menus[c.kept].Load(png)) << png;
    }
    // The level's name on the menu: the same for the same level, another for another.
    Rect level = layouts.at("mainmenu").texts.at("level");
    level.w = 100;
    const Screen s{640, 480};
    for (const Case& a : cases)
        for (const Case& b : cases) {
            if (!menus.count(a.kept) || !menus.count(b.kept)) continue;
            const PixelBox box = Pixels(s, level, menus.at(a.kept));
            const double d = Difference(menus.at(a.kept), menus.at(b.kept), box);
            if (std::string(a.shown) == b.shown)
                EXPECT_LT(d, 2.0) << a.kept << " and " << b.kept << " should both show " << a.shown;
            else
                EXPECT_GT(d, 5.0) << a.kept << " shows " << a.shown << ", " << b.kept << " " << b.shown;
        }
}

// A person presses Enter on "Race" and, before letting it go, reaches for the throttle: Up moves
// the menu's focus from the first button round to the last, "Quit", while Enter is still held.
// Escape ends the game afterwards.
Plan MakeEnterHeldPlan(const Screen& screen, const std::map<std::string, Layout>& layouts) {
    InputScript in(screen, layouts);
    Plan plan;
    auto picture = [&plan](double at, const char* name) { plan.pictures.push_back({at, name}); };
    picture(1.0, "menu");
    in.Hold(2.0, 2.1, "Down");
    in.Line(3.0, "key_down Return");
    picture(3.2, "race_held");
    in.Line(3.4, "key_down Up");
    picture(3.48, "focus_moved");
    in.Line(3.5, "key_up Return");
    in.Line(3.6, "key_up Up");
    picture(4.5, "released");
    picture(5.0, "still_there");
    in.Tap(5.5, "Escape");
    plan.script = in.Text();
    plan.limit = in.Last() + kLimitMargin;
    return plan;
}

// Enter's release comes to whichever button has the focus then: "Quit", which never saw the
// press, must not act on it. The menu stays, and Escape ends the game.
TEST_F(FrontDoorTest, EnterHeldWhileTheFocusMovesToQuitQuitsNothing) {
    const std::map<std::string, Layout> layouts = DemoLayouts();
    PersonRun run;
    run.screen = {640, 480};
    run.kind = "front_door_enter_held_";
    Start(run, layouts, false, MakeEnterHeldPlan);
    ASSERT_FALSE(HasFatalFailure());
    WaitForPeople({&run});
    ExpectNotStranded(run);
    if (run.stranded) return;
    ASSERT_TRUE(run.game->Poll()) << "the game did not end in time\n" << run.Stderr();
    EXPECT_EQ(run.game->Status(), 0) << run.Stderr();
    std::map<std::string, Picture> shot;
    for (const Step& step : run.plan.pictures) {
        const fs::path png = run.pictures / (run.Prefix() + step.picture + ".png");
        ASSERT_TRUE(shot[step.picture].Load(png)) << png << ": the game had ended before " << step.at << " s\n"
                                                  << run.Stderr();
    }
    const Screen& s = run.screen;
    const Layout& menu = layouts.at("mainmenu");
    const auto box = [&](const char* button) { return Pixels(s, menu.buttons.at(button), shot.at("menu")); };
    // Enter went down on "Race": it shows pressed.
    EXPECT_GT(Difference(shot.at("menu"), shot.at("race_held"), box("race")), 10.0);
    // Up took the focus to "Quit", and the pressed look left "Race" with it.
    EXPECT_LT(Difference(shot.at("menu"), shot.at("focus_moved"), box("race")), 2.0);
    EXPECT_GT(Difference(shot.at("menu"), shot.at("focus_moved"), box("quit")), 10.0);
    // After the release the menu is still there as it was, "Quit" focused and no message shown;
    // the race did not start either.
    for (const char* name : {"released", "still_there"}) {
        SCOPED_TRACE(name);
        EXPECT_LT(Difference(shot.at("menu"), shot.at(name), box("race")), 2.0);
        EXPECT_LT(Difference(shot.at("focus_moved"), shot.at(name), box("quit")), 2.0);
        const PixelBox panel = Pixels(s, menu.windows.at("panel"), shot.at("menu"));
        const PixelBox above{panel.x0, panel.y0, panel.x1, box("race").y0};
        EXPECT_LT(Difference(shot.at("menu"), shot.at(name), above), 2.0);
        for (const Label& label : kLabels.at("menu")) {
            Rect r = layouts.at(label.layout).texts.at(label.text);
            r.w = label.width;
            EXPECT_GE(LabelContrast(shot.at(name), Pixels(s, r, shot.at(name))), 4.5) << label.text;
        }
    }
}

// The difficulty level chosen in the main menu, by the keys and by the pad, is kept: a fresh game
// root opens on Easy; two presses of the level button make it Hard; the game ends, and config.cfg
// holds it ("cam_speed"); the game started again opens its menu on Hard and races at it (the
// setting the opponents' engines are scaled by, as the race starts, read by a test's copy of the
// main script).
TEST_F(FrontDoorTest, ALevelChosenInTheMenuIsKeptInTheConfigShownAgainAndRaced) {
    const std::map<std::string, Layout> layouts = DemoLayouts();
    // Before the main script: the difficulty setting as the race starts, into a file of the root.
    constexpr const char* kRecordLevelRaced = "local startLevel = StartLevel\n"
                                              "StartLevel = function()\n"
                                              "  local file = io.open('level_raced.txt', 'w')\n"
                                              "  if file then\n"
                                              "    file:write(GetDifficult())\n"
                                              "    file:close()\n"
                                              "  end\n"
                                              "  return startLevel()\n"
                                              "end\n";
    struct Case {
        const char* name;
        bool pad;
    };
    const Case cases[] = {{"keys", false}, {"pad", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonRun first;
        first.screen = {640, 480};
        first.kind = std::string("front_door_level_") + c.name + "_";
        CopyRoot(first, c.pad);
        ASSERT_FALSE(HasFatalFailure());
        // A fresh root, as shipped: no level chosen yet.
        ASSERT_TRUE(demogame::SetLevel(first.root.Path(), 0));
        Launch(first, MakeLevelChoicePlan(first.screen, layouts, c.pad));
        WaitForPeople({&first});
        ExpectNotStranded(first);
        if (first.stranded) continue;
        ASSERT_TRUE(first.game->Poll()) << "the game did not end in time\n" << first.Stderr();
        EXPECT_EQ(first.game->Status(), 0) << first.Stderr();
        EXPECT_EQ(demogame::ConfigLevel(first.root.Path()), demogame::kHardLevel)
            << demogame::ReadWhole(fs::path(first.root.Path()) / "config.cfg");

        // The second game in the root the first left, its main script recording the level raced.
        PersonRun second;
        second.screen = first.screen;
        second.kind = first.kind + "again_";
        std::error_code ec;
        fs::copy(first.root.Path(), second.root.Path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << ec.message();
        second.pad = c.pad;
        const fs::path mainScript = fs::path(second.root.Path()) / "Data" / "Scripts" / "main.lua";
        const std::string text = demogame::ReadWhole(mainScript);
        ASSERT_FALSE(text.empty()) << mainScript;
        {
            std::ofstream rewritten(mainScript, std::ios::binary | std::ios::trunc);
            rewritten << kRecordLevelRaced << text;
        }
        Launch(second, MakeLevelRacePlan(second.screen, layouts, c.pad));
        WaitForPeople({&second});
        ExpectNotStranded(second);
        if (second.stranded) continue;
        ASSERT_TRUE(second.game->Poll()) << "the game did not end in time\n" << second.Stderr();
        EXPECT_EQ(second.game->Status(), 0) << second.Stderr();
        for (const PersonRun* run : {&first, &second})
            for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "Script Error"})
                EXPECT_EQ(run->Stderr().find(report), std::string::npos) << run->Stderr();
        EXPECT_EQ(demogame::ReadWhole(fs::path(second.root.Path()) / "level_raced.txt"),
                  std::to_string(demogame::kHardLevel));
        EXPECT_EQ(demogame::ConfigLevel(second.root.Path()), demogame::kHardLevel)
            << demogame::ReadWhole(fs::path(second.root.Path()) / "config.cfg");

        // The menu showed the level: Easy on the fresh root, Hard once chosen and again after the
        // restart, readably each time.
        std::map<std::string, Picture> shot;
        for (const PersonRun* run : {&first, &second})
            for (const Step& step : run->plan.pictures) {
                const fs::path png = run->pictures / (run->Prefix() + step.picture + ".png");
                ASSERT_TRUE(shot[step.picture].Load(png)) << png;
            }
        const Screen& s = first.screen;
        Rect level = layouts.at("mainmenu").texts.at("level");
        level.w = 100;
        const PixelBox box = Pixels(s, level, shot.at("menu_fresh"));
        for (const char* name : {"menu_fresh", "menu_chosen", "menu_restarted"})
            EXPECT_GE(LabelContrast(shot.at(name), box), 4.5) << name;
        EXPECT_GT(Difference(shot.at("menu_fresh"), shot.at("menu_chosen"), box), 5.0) << "the level shown stayed";
        EXPECT_LT(Difference(shot.at("menu_chosen"), shot.at("menu_restarted"), box), 2.0)
            << "the menu opened on another level than the one chosen";
        // The race ran and was left for its results: the menu's panel gave way to it.
        const PixelBox panel = Pixels(s, layouts.at("mainmenu").windows.at("panel"), shot.at("menu_fresh"));
        EXPECT_GT(Difference(shot.at("menu_restarted"), shot.at("race"), panel), 10.0);
    }
}

// ---------------------------------------------------------------- the wrong way

// Before the main script: every frame from GO on, the frame clock, whether the engine finds the
// car facing against the route (IsPlayerMovingBackwards), the dial's km/h, the car's place and its
// heading, into a file of the root.
constexpr const char* kLogTheWay =
    "local update = Update\n"
    "local log = nil\n"
    "Update = function()\n"
    "  if IsLevelStarted() then\n"
    "    log = log or io.open('way.txt', 'w')\n"
    "    local x, y = GetPlayerPosition()\n"
    "    local dx, dy = GetPlayerDirection()\n"
    "    log:write(string.format('%.4f %d %.2f %.3f %.3f %.4f %.4f\\n', GetFullTime(),\n"
    "      IsPlayerMovingBackwards() and 1 or 0, math.abs(GetPlayerSpeed() or 0) * 7.2,\n"
    "      x or 0, y or 0, dx or 0, dy or 0))\n"
    "    log:flush()\n"
    "  end\n"
    "  return update()\n"
    "end\n";

// A frame of that log; `forwards`: the car moved the way it faces since the frame before.
struct WayFrame {
    double t = 0, kmh = 0;
    bool against = false, forwards = false;
};

std::vector<WayFrame> ReadWayLog(const fs::path& file) {
    std::vector<WayFrame> frames;
    double lastX = 0, lastY = 0;
    for (const std::string& line : demogame::Lines(demogame::ReadWhole(file))) {
        WayFrame f;
        int against = 0;
        double x = 0, y = 0, dx = 0, dy = 0;
        if (std::sscanf(line.c_str(), "%lf %d %lf %lf %lf %lf %lf", &f.t, &against, &f.kmh, &x, &y, &dx, &dy) != 7)
            continue;
        f.against = against != 0;
        f.forwards = !frames.empty() && (x - lastX) * dx + (y - lastY) * dy > 0;
        lastX = x;
        lastY = y;
        frames.push_back(f);
    }
    return frames;
}

// The driving keys, or the pad's trigger, brake trigger and stick pushed all the way.
struct DriveControls {
    InputScript& in;
    bool pad;
    void Hold(double from, double to, const std::string& key) const {
        if (!pad) {
            in.Hold(from, to, key);
            return;
        }
        const bool steer = key == "Left" || key == "Right";
        const std::string axis = key == "Up" ? "rt" : key == "Down" ? "lt" : "leftx";
        in.PadAxis(from, axis, steer && key == "Left" ? -1000 : 1000);
        in.PadAxis(to, axis, 0);
    }
    // Round by half a turn within the road's twenty units, from a standstill on the grid,
    // anticlockwise seen from above: backwards (the brake, then reverse) with Left at the end,
    // which swings the nose round; then the throttle, with Left while the car still rolls back and
    // Right once it goes forward, long enough that it runs on along the middle of the road rather
    // than towards its wall. The throttle stays held until `throttleUntil`.
    void TurnRound(double t, double throttleUntil) const {
        constexpr double kBack = 4.3, kSwing = 1.8, kRollingBack = 1.4, kForward = 1.9;
        Hold(t, t + kBack, "Down");
        Hold(t + kBack - kSwing, t + kBack, "Left");
        const double go = t + kBack + 0.1;
        Hold(go, throttleUntil, "Up");
        Hold(go, go + kRollingBack, "Left");
        Hold(go + kRollingBack + 0.1, go + kRollingBack + 0.1 + kForward, "Right");
    }
    // Round again from the wrong way at speed, clockwise: the brake until it backs, reverse with
    // Right, then the throttle with Left.
    void TurnBack(double t, double throttleUntil) const {
        constexpr double kBack = 5.0, kSwing = 2.0, kForward = 2.5;
        Hold(t, t + kBack, "Down");
        Hold(t + kBack - kSwing, t + kBack, "Right");
        const double go = t + kBack + 0.1;
        Hold(go, throttleUntil, "Up");
        Hold(go, go + kForward, "Left");
    }
};

// A player who turns round: "Race" in the chosen car (the menu by the keys and the pointer, or by
// the pad alone), then, from GO, round by half a turn, on against the route for a few seconds,
// round again and on along it; then out through the pause menu and the results, and quit.
Plan MakeWrongWayPlan(const Screen& screen, const std::map<std::string, Layout>& layouts, bool pad, bool heavy) {
    InputScript in(screen, layouts);
    Plan plan;
    double chosen = 2.0;
    if (pad) {
        in.Line(0.2, "pad_plug");
        in.PadTap(1.0, "dpad_down");
        if (heavy) {
            in.PadTap(1.4, "dpad_down");
            in.PadTap(1.8, "a");
            in.PadTap(2.2, "dpad_up");
            chosen = 2.6;
        }
        in.PadTap(chosen, "a");
    } else {
        if (heavy) in.Click(1.0, "mainmenu", "car");
        in.Click(chosen, "mainmenu", "race");
    }
    const double r = chosen + (kGo - kRaceClicked);
    const DriveControls drive{in, pad};
    const double first = r - 0.5, second = first + 9.0, end = second + 10.0;
    drive.TurnRound(first, second - 0.1);
    drive.TurnBack(second, end);
    // A picture in the countdown and at GO, then every half second from the end of the first turn
    // (the car still faces the route) to the end of the drive. A plan keeps its pictures' names as
    // pointers: these live as long as the program.
    static std::deque<std::string> names;
    std::vector<double> times = {r - 1.5, r - 1.0};
    for (double t = first + 6.0; t <= end + 1e-9; t += 0.5) times.push_back(t);
    for (const double t : times) {
        names.push_back("way_" + std::to_string(plan.pictures.size()));
        plan.pictures.push_back({t, names.back().c_str()});
    }
    if (pad) {
        in.PadTap(end + 0.5, "back");
        in.PadTap(end + 1.2, "dpad_up");
        in.PadTap(end + 1.7, "a");
        in.PadTap(end + 3.2, "a");
        in.PadTap(end + 4.7, "back");
    } else {
        LeaveByThePauseMenuAndQuit(in, end + 0.5);
    }
    plan.script = in.Text();
    plan.limit = in.Last() + kLimitMargin;
    return plan;
}

struct WrongWayCase {
    const char* name;
    int width, height;
    bool pad, heavy;
};

void PrintTo(const WrongWayCase& c, std::ostream* out) { *out << c.name; }

class WrongWayTest : public ::testing::TestWithParam<WrongWayCase> {};

// A player who turns round is told "Wrong way!" within about a second, and the words go as soon as
// the car faces the route again: read on the frames' pixels, on the line's panel, against what the
// engine found each frame (the test's copy of the main script logs it). A frame taken after the car
// has run against the route at speed (20 km/h on the dial or more, moving the way it faces) for the
// last 1.25 s shows the words on their panel; one taken once the car has faced the route for a
// tenth of a second, or before GO, shows none.
TEST_P(WrongWayTest, APlayerWhoTurnsRoundIsToldTheWrongWayUntilTheCarFacesTheRouteAgain) {
    const WrongWayCase& c = GetParam();
    const std::map<std::string, Layout> layouts = DemoLayouts();
    PersonRun run;
    run.screen = {c.width, c.height};
    run.kind = std::string("wrong_way_") + (c.pad ? "pad_" : "keys_") + (c.heavy ? "hauler_" : "runner_");
    CopyRoot(run, c.pad);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path mainScript = fs::path(run.root.Path()) / "Data" / "Scripts" / "main.lua";
    const std::string text = demogame::ReadWhole(mainScript);
    ASSERT_FALSE(text.empty()) << mainScript;
    {
        std::ofstream rewritten(mainScript, std::ios::binary | std::ios::trunc);
        rewritten << kLogTheWay << text;
    }
    Launch(run, MakeWrongWayPlan(run.screen, layouts, c.pad, c.heavy));
    const std::vector<double> took = WaitForPeople({&run});
    std::printf("the wrong-way run took %.1f s\n", took[0]);
    ExpectNotStranded(run);
    if (run.stranded) return;
    ASSERT_TRUE(run.game->Poll()) << "the game did not end in time\n" << run.Stderr();
    EXPECT_EQ(run.game->Status(), 0) << run.Stderr();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "Script Error"})
        EXPECT_EQ(run.Stderr().find(report), std::string::npos) << run.Stderr();
    const std::vector<WayFrame> frames = ReadWayLog(fs::path(run.root.Path()) / "way.txt");
    ASSERT_FALSE(frames.empty()) << "the race was not logged";
    const double go = frames.front().t;

    // The frames of the log within `seconds` before t, t's own included.
    const auto all = [&frames](double t, double seconds, auto&& test) {
        bool any = false;
        for (const WayFrame& f : frames) {
            if (f.t > t + 1e-6 || f.t < t - seconds) continue;
            any = true;
            if (!test(f)) return false;
        }
        return any;
    };
    const Rect words = layouts.at("game_interface").texts.at("wrong_way");
    int told = 0, toldFacing = 0, quiet = 0, quietAfterTold = 0;
    bool toldBefore = false;
    for (const Step& step : run.plan.pictures) {
        const fs::path png = run.pictures / (run.Prefix() + step.picture + ".png");
        Picture picture;
        ASSERT_TRUE(picture.Load(png)) << png;
        const OverRaceLine line = LookAtLine(run.screen, picture, words);
        const bool shown = line.Printed();
        if (shown) {
            EXPECT_LE(line.background, 0.1) << png << ": the words stand without their panel";
            toldBefore = true;
        }
        // The picture shows the first frame at or past its time; the log's frames around it.
        const double t = step.at + 1.0 / 60;
        const bool runningAgainst =
            all(t, 1.25, [](const WayFrame& f) { return f.against && f.forwards && f.kmh >= 20; });
        const bool facing = all(t, 0.1, [](const WayFrame& f) { return !f.against; });
        if (step.at < go) {
            EXPECT_FALSE(shown) << png << ": told before GO";
        } else if (runningAgainst) {
            ++told;
            EXPECT_TRUE(shown) << png << ": the car has run against the route for 1.25 s, and nothing says so";
        } else if (facing) {
            ++quiet;
            quietAfterTold += toldBefore ? 1 : 0;
            EXPECT_FALSE(shown) << png << ": the car faces the route, and is told the wrong way";
        }
        toldFacing += shown && facing ? 1 : 0;
    }
    std::printf("%d frames after 1.25 s against the route, %d facing it (%d after the words had shown)\n", told, quiet,
                quietAfterTold);
    // The drive did what it is for: a stretch against the route long enough to be told on several
    // frames, and frames facing the route after the words had shown.
    EXPECT_GE(told, 4) << "the car was not turned round for long";
    EXPECT_GE(quietAfterTold, 3) << "the car was not turned back to face the route";
    EXPECT_EQ(toldFacing, 0);
}

INSTANTIATE_TEST_SUITE_P(, WrongWayTest,
                         ::testing::Values(WrongWayCase{"KeysLightCar640x480", 640, 480, false, false},
                                           WrongWayCase{"PadHeavyCar1280x720", 1280, 720, true, true}),
                         [](const ::testing::TestParamInfo<WrongWayCase>& info) { return info.param.name; });

} // namespace
