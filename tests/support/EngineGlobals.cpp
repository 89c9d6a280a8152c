#include "support/EngineGlobals.h"

#include "Framework/Launcher.h"
#include "Framework/PApplication.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "Framework/PTaskKernel.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderSeams.h"

#include <string>
#include <vector>

namespace kxtest {

namespace {

// One list of the globals: Save copies each into the record, Restore copies it back.
template <class Record, class Visit>
void EachGlobal(Record& r, Visit&& visit) {
    // The frame clock.
    visit(r.deltaTime, g_deltaTime);
    visit(r.deltaTime2, g_deltaTime2);
    visit(r.frameNumber, g_frameNumber);
    visit(r.frameEventCount, g_frameEventCount);
    visit(r.totalTime, g_totalTime);
    visit(r.clockTime, g_clockTime);
    visit(r.timeScale, g_timeScale);
    // The settings.
    visit(r.screenWidth, g_screenWidth);
    visit(r.screenHeight, g_screenHeight);
    visit(r.screenBPP, g_screenBPP);
    visit(r.fullScreen, g_fullScreen);
    visit(r.weightDiv, g_weight_div);
    visit(r.staticObjects, g_static);
    visit(r.rolling, g_rolling);
    visit(r.texlod, g_texlod);
    visit(r.quadlevels, g_quadlevels);
    visit(r.bboxes, g_bboxes);
    visit(r.channels, g_channels);
    visit(r.frequency, g_frequency);
    visit(r.bitrate, g_bitrate);
    visit(r.soundVolume, g_soundVolume);
    visit(r.musicVolume, g_musicVolume);
    visit(r.visuals, g_visuals);
    visit(r.mouse, g_mouse);
    visit(r.plane, g_plane);
    visit(r.camSpeed, g_cam_speed);
    visit(r.distance, g_distance);
    visit(r.startmenu, g_startmenu);
    visit(r.friction, g_friction);
    visit(r.restitution, g_restitution);
    visit(r.shadows, g_shadows);
    visit(r.bloom, g_bloom);
    visit(r.lensflare, g_lensflare);
    visit(r.dust, g_dust);
    visit(r.wheel, g_wheel);
    visit(r.psystems, g_psystems);
    visit(r.weather, g_weather);
    visit(r.blur, g_blur);
    visit(r.contrast, g_contrast);
    visit(r.aniso, g_aniso);
    // The application.
    visit(r.appClosing, g_appClosing);
    visit(r.launcherAddress, g_launcherAddress);
    visit(r.exitAddress, g_exitAddress);
    visit(r.interfaceScale, g_interfaceScale);
    visit(r.interfaceOffsetX, g_interfaceOffsetX);
    visit(r.cursorX, g_cursorX);
    visit(r.cursorY, g_cursorY);
    visit(r.effectFx, g_effectFx);
    visit(r.effectFy, g_effectFy);
    visit(r.applicationActive, g_applicationActive);
    visit(r.displayModes, g_displayModes);
    visit(r.displayModeWide768, g_displayModeWide768);
    visit(r.displayMode1024, g_displayMode1024);
    visit(r.usableScreenWidth, g_usableScreenWidth);
    visit(r.usableScreenHeight, g_usableScreenHeight);
    // The renderer.
    visit(r.currentViewCamera, g_currentViewCamera);
    visit(r.skyDevice, g_skyDevice);
}

} // namespace

struct EngineGlobals::Saved {
    float deltaTime, deltaTime2;
    int frameNumber, frameEventCount;
    double totalTime;
    double clockTime;
    float timeScale;
    int screenWidth, screenHeight, screenBPP, fullScreen, weightDiv, staticObjects, rolling, texlod, quadlevels, bboxes,
        channels, frequency, bitrate;
    float soundVolume, musicVolume;
    int visuals;
    float mouse, plane;
    int camSpeed, distance, startmenu;
    float friction, restitution;
    int shadows, bloom, lensflare, dust, wheel, psystems, weather, blur, contrast;
    float aniso;
    bool appClosing;
    std::string launcherAddress, exitAddress;
    float interfaceScale, interfaceOffsetX, cursorX, cursorY, effectFx, effectFy;
    bool applicationActive;
    std::vector<SPDisplayModeRecord> displayModes;
    bool displayModeWide768, displayMode1024;
    int usableScreenWidth, usableScreenHeight;
    CPPerspectiveCamera* currentViewCamera;
    IDirect3DDevice9* skyDevice;
};

EngineGlobals::EngineGlobals() : m_saved(std::make_unique<Saved>()) {
    EachGlobal(*m_saved, [](auto& saved, const auto& global) { saved = global; });
}

EngineGlobals::~EngineGlobals() {
    EachGlobal(*m_saved, [](const auto& saved, auto& global) { global = saved; });
}

} // namespace kxtest
