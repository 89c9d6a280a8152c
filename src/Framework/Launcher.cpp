/*
 * Turns the display's modes and the player's choices into the screen settings the game starts
 * with. EnumerateDisplayModes fills g_displayModes and the usable area. CPLauncherModel::Init must
 * run after it, since it builds its items and preselection from that list; Play and
 * Play-in-a-window then copy one record into g_screenWidth, g_screenHeight and g_screenBPP.
 * CPOptionsModel keeps working copies of the g_ settings from Init until OK writes some back and
 * saves. ParseCommandLine and ApplyLauncherBypass reach the same settings from the command line,
 * without the dialogs.
 */
#include "Framework/Launcher.h"

#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Framework/StartupRegistry.h"
#include "Platform/System/NumberText.h"

#include <algorithm>
#include <charconv>

std::vector<SPDisplayModeRecord> g_displayModes;
bool g_displayModeWide768 = false;
bool g_displayMode1024 = false;
int g_usableScreenWidth = 0;
int g_usableScreenHeight = 0;

void BuildDisplayModeList(std::vector<std::pair<int, int>> modes) {
    // Sorting the pairs orders them by width, then height, which also puts equal sizes side by
    // side for the duplicate check below.
    std::sort(modes.begin(), modes.end());
    g_displayModes.clear();
    g_displayModeWide768 = false;
    g_displayMode1024 = false;
    for (const auto& [width, height] : modes) {
        if (width < 320 || height < 240) continue;
        if ((width == 1365 || width == 1366) && height == 768) g_displayModeWide768 = true;
        if (width == 1024 && height == 768) g_displayMode1024 = true;
        // Modes that differ only in refresh rate come one after the other.
        if (!g_displayModes.empty() && g_displayModes.back().width == width && g_displayModes.back().height == height)
            continue;
        // Every record gets 32 bits per pixel, whatever the display reports; the braces follow the
        // struct's field order, height first.
        g_displayModes.push_back(SPDisplayModeRecord{height, width, 32});
    }
}

void EnumerateDisplayModes(void*) {
    const SPStartupRegistry& registry = GetStartupRegistry();
    std::vector<std::pair<int, int>> modes;
    if (registry.listDisplayModes) modes = registry.listDisplayModes();
    BuildDisplayModeList(std::move(modes));
    // A registry without a callback gives an empty list or a 0 x 0 area. A negative area is
    // clamped to 0, which FitsInAWindow treats as unknown.
    const std::pair<int, int> usable = registry.usableScreenArea ? registry.usableScreenArea() : std::pair{0, 0};
    g_usableScreenWidth = std::max(usable.first, 0);
    g_usableScreenHeight = std::max(usable.second, 0);
}

std::string AspectLabel(int width, int height) {
    if (height <= 0) return {};
    const double ratio = static_cast<double>(width) / static_cast<double>(height);
    // These are exact double comparisons. 1920x1080 equals 16/9 and 1280x800 equals 1.6, but
    // 1366x768 (about 1.7786) matches none and gets no label.
    if (ratio == 16.0 / 9.0) return "(16:9)";
    if (ratio == 1.6) return "(16:10)";
    if (ratio == 4.0 / 3.0) return "(4:3)";
    return {};
}

// ---------------------------------------------------------------------------------------------

void CPOptionsModel::Init() {
    // SetChecked edits only bloom, lens flare, dust and blur, and only those four are written back
    // by Command; the other copies are just held.
    m_shadows = g_shadows;
    m_bloom = g_bloom;
    m_lensflare = g_lensflare;
    m_dust = g_dust;
    m_wheel = g_wheel;
    m_weather = g_weather;
    m_blur = g_blur;
    m_contrast = g_contrast;
    // The motion-blur box is enabled exactly when bloom is on, which SetChecked on bloom keeps
    // true afterwards.
    m_motionBlurEnabled = m_bloom != 0;
}

bool CPOptionsModel::IsChecked(int control) const {
    switch (control) {
    case kOptionsMotionBlur: return m_blur != 0;
    case kOptionsLensFlare: return m_lensflare != 0;
    case kOptionsBloom: return m_bloom != 0;
    case kOptionsSmoke: return m_dust != 0;
    default: return false;
    }
}

bool CPOptionsModel::IsEnabled(int control) const { return control == kOptionsMotionBlur ? m_motionBlurEnabled : true; }

void CPOptionsModel::SetChecked(int control, bool checked) {
    const int value = checked ? 1 : 0;
    switch (control) {
    case kOptionsMotionBlur:
        // A disabled box cannot be clicked.
        if (m_motionBlurEnabled) m_blur = value;
        break;
    case kOptionsLensFlare: m_lensflare = value; break;
    case kOptionsSmoke: m_dust = value; break;
    case kOptionsBloom:
        m_bloom = value;
        // Clearing bloom disables the motion-blur box but leaves m_blur unchanged, so OK writes
        // back the blur value it had.
        m_motionBlurEnabled = checked;
        break;
    default: break;
    }
}

int CPOptionsModel::Command(int control) {
    if (control == kOptionsOk) {
        g_bloom = m_bloom;
        g_lensflare = m_lensflare;
        g_dust = m_dust;
        g_blur = m_blur;
        // With no settings instance the globals are still updated but nothing is saved. A failed
        // save is only logged, and the dialog still ends with OK.
        if (CPSettings* settings = CPSettings::GetInstance()) {
            if (settings->Save("config.cfg") != S_OK)
                CPLog::Instance().Print(0, "Launcher: \"config.cfg\" could not be written");
        }
        return kOptionsOk;
    }
    if (control == kOptionsCancel) return kOptionsCancel;
    return 0;
}

// ---------------------------------------------------------------------------------------------

void CPLauncherModel::Init() {
    // Items and g_displayModes share indices, so one selection indexes both.
    m_items.clear();
    for (const SPDisplayModeRecord& mode : g_displayModes) {
        std::string text = Platform::FormatC("%d x %d", mode.width, mode.height);
        const std::string label = AspectLabel(mode.width, mode.height);
        if (!label.empty()) text += " " + label;
        m_items.push_back(std::move(text));
    }
    m_selection = -1;
    if (g_displayModes.empty()) return;

    int chosen = 0;
    const int count = static_cast<int>(g_displayModes.size());
    // Preselection comes in this order. First, a configured size: an exact width, height and depth
    // match, else item 0 (a depth other than 32 never matches). Second, the last 1365/1366 x 768
    // mode, which is 1366 when both exist. Third, the first 1024 x 768. Otherwise, the last in
    // sorted order.
    if (g_screenWidth != 0 || g_screenHeight != 0) {
        for (int i = 0; i < count; ++i) {
            const SPDisplayModeRecord& m = g_displayModes[static_cast<std::size_t>(i)];
            if (m.width == g_screenWidth && m.height == g_screenHeight && m.bitsPerPixel == g_screenBPP) {
                chosen = i;
                break;
            }
        }
    } else if (g_displayModeWide768) {
        for (int i = 0; i < count; ++i) {
            const SPDisplayModeRecord& m = g_displayModes[static_cast<std::size_t>(i)];
            if ((m.width == 1365 || m.width == 1366) && m.height == 768) chosen = i;
        }
    } else if (g_displayMode1024) {
        for (int i = 0; i < count; ++i) {
            const SPDisplayModeRecord& m = g_displayModes[static_cast<std::size_t>(i)];
            if (m.width == 1024 && m.height == 768) {
                chosen = i;
                break;
            }
        }
    } else {
        chosen = count - 1;
    }
    m_selection = chosen;
}

void CPLauncherModel::Select(int item) {
    // Out-of-range items are ignored, so the selection stays -1 or a valid index.
    if (item >= 0 && item < static_cast<int>(m_items.size())) m_selection = item;
}

namespace {

// With no record (an empty list) there is nothing to take: the configured size stays.
void StoreMode(const SPDisplayModeRecord* mode) {
    if (!mode) return;
    g_screenBPP = mode->bitsPerPixel;
    g_screenWidth = mode->width;
    g_screenHeight = mode->height;
}

// Whether a window whose client area has this size fits the usable screen with its frame (any
// size does when the display does not tell its usable area).
bool FitsInAWindow(const SPDisplayModeRecord& mode) {
    if (g_usableScreenWidth <= 0 || g_usableScreenHeight <= 0) return true;
    // Example, with a usable area of 1920x1040: 1920x1080 needs 1936 by 1128 and does not fit,
    // while 1600x900 needs 1616 by 948 and does.
    return mode.width + kWindowFrameWidth <= g_usableScreenWidth &&
           mode.height + kWindowFrameHeight <= g_usableScreenHeight;
}

} // namespace

const SPDisplayModeRecord* CPLauncherModel::WindowedMode() const {
    if (m_selection < 0 || m_selection >= static_cast<int>(g_displayModes.size())) return nullptr;
    const SPDisplayModeRecord& chosen = g_displayModes[static_cast<std::size_t>(m_selection)];
    if (FitsInAWindow(chosen)) return &chosen;
    // Otherwise the largest fitting mode by area is taken, or the smallest by area when none fits.
    // The strict comparisons mean ties keep the earlier mode in the list.
    const auto area = [](const SPDisplayModeRecord& m) { return static_cast<long long>(m.width) * m.height; };
    const SPDisplayModeRecord* largestFitting = nullptr;
    const SPDisplayModeRecord* smallest = nullptr;
    for (const SPDisplayModeRecord& mode : g_displayModes) {
        if (!smallest || area(mode) < area(*smallest)) smallest = &mode;
        if (FitsInAWindow(mode) && (!largestFitting || area(mode) > area(*largestFitting))) largestFitting = &mode;
    }
    return largestFitting ? largestFitting : smallest;
}

int CPLauncherModel::Command(int command) {
    switch (command) {
    case kLauncherPlay:
        // A selection outside the list, as with an empty one, stores nothing and keeps the
        // configured size. Full screen is left as configured.
        StoreMode(m_selection >= 0 && m_selection < static_cast<int>(g_displayModes.size())
                      ? &g_displayModes[static_cast<std::size_t>(m_selection)]
                      : nullptr);
        return kLauncherPlay;
    // The settings are copied into the options model afresh on every open, dropping changes a
    // cancelled dialog left behind.
    case kLauncherOptions: m_options.Init(); return 0;
    case kLauncherQuit: return kLauncherQuit;
    case kLauncherPlayWindowed:
        StoreMode(WindowedMode());
        g_fullScreen = 0;
        return kLauncherPlayWindowed;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

bool ParseSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find_first_of("xX");
    // The separator needs digits on both sides, so "x768", "1024x" and "1024" fail; "1024X768" is
    // accepted like "1024x768".
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    auto [p1, e1] = std::from_chars(begin, begin + x, width);
    // from_chars must use each side in full, so "10a4x768" or a trailing blank fail, as does a
    // number beyond int. A leading '-' parses here and is then refused by the minimum size.
    if (e1 != std::errc() || p1 != begin + x) return false;
    auto [p2, e2] = std::from_chars(begin + x + 1, end, height);
    if (e2 != std::errc() || p2 != end) return false;
    return true;
}

} // namespace

bool ParseCommandLine(const std::vector<std::string>& args, SPCommandLine& out, std::string& error) {
    // The parse works on a local copy, so out is left untouched when any argument fails.
    SPCommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--play") {
            result.play = true;
            // The size is optional. The next argument is taken as one only when it does not start
            // with '-', so "--play --windowed" keeps the configured size.
            if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                const std::string& size = args[++i];
                int width = 0, height = 0;
                if (!ParseSize(size, width, height)) {
                    error = "malformed size \"" + size + "\" (expected WIDTHxHEIGHT, e.g. 1024x768)";
                    return false;
                }
                if (width < 320 || height < 240) {
                    error = "the size " + size + " is below the smallest one, 320x240";
                    return false;
                }
                if (width > 16384 || height > 16384) {
                    error = "the size " + size + " is larger than any display";
                    return false;
                }
                result.width = width;
                result.height = height;
            }
        } else if (arg == "--windowed") {
            result.windowed = true;
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    out = result;
    return true;
}

int ApplyLauncherBypass(const SPCommandLine& commandLine) {
    // --play without a size, or --windowed alone, keeps the configured size.
    if (commandLine.play && commandLine.width > 0 && commandLine.height > 0) {
        g_screenBPP = 32;
        g_screenWidth = commandLine.width;
        g_screenHeight = commandLine.height;
    }
    // --windowed decides the result even alongside --play and turns full screen off; plain --play
    // leaves full screen as configured.
    if (commandLine.windowed) {
        g_fullScreen = 0;
        return kLauncherPlayWindowed;
    }
    return kLauncherPlay;
}
