#pragma once
// The pictures of frames for observed runs: KORVAXA_CAPTURE=<seconds>:<file> makes the renderer,
// after presenting the first frame at or past that time of the frame timer's unscaled clock
// (g_clockTime: it runs on through a pause), read the back buffer and write it as a PNG file (a
// path of the machine). It happens once per request; several requests are separated by commas
// ("5:menu.png,12.5:race.png").

#include "Platform/Graphics/D3D9.h"

#include <optional>
#include <string>

constexpr const char* kCaptureSwitch = "KORVAXA_CAPTURE";

struct SPFrameCaptureRequest {
    double seconds = 0.0;
    std::string file;
};

// "<seconds>:<file>": seconds a finite number at or above 0, the file not empty. Nothing, with
// the reason, otherwise.
std::optional<SPFrameCaptureRequest> ParseFrameCapture(const char* value, std::string* error = nullptr);
// Parses the switch's value, a comma-separated list of "<seconds>:<file>", and makes its requests
// the pending captures; each malformed one is ignored with a log line. An absent or empty value
// clears the pending captures silently. True when one is pending.
bool ApplyCaptureSwitch(const char* value);
// Makes that request the only pending one (none for nullopt).
void SetFrameCapture(std::optional<SPFrameCaptureRequest> request);
// Adds a request to the pending ones.
void AddFrameCapture(SPFrameCaptureRequest request);
bool IsFrameCapturePending();
std::size_t PendingFrameCaptures();

// Called at the end of each frame, before it is presented: for every pending capture whose time
// has come, reads the device's back buffer, writes the file and forgets the request (also when the
// writing failed, which is logged). True when a file was written.
bool CaptureFrameIfDue(IDirect3DDevice9* device, double clockTime);
