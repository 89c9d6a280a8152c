/*
 * Plays one music file from Data\Music through a player the music system creates. Play drops any
 * earlier player, loads the file and applies the kept volume. Start runs the loaded player. Update
 * is meant to be called every frame: it notices the end of the track and either restarts it or,
 * for a track that does not loop, marks it unloaded and routes "stop_music". m_loaded gates Start,
 * Stop and Update, and m_volume carries the volume over from one player to the next.
 */
#include "Sound/PMusic.h"

#include "Framework/CommandRouter.h"
#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Sound/NSound.h"

using namespace Platform::Audio;
using namespace Platform::Music;

CPMusic* CPMusic::s_instance = nullptr;

namespace {
constexpr const char* kSource = "Sound\\PMusic";
}

// Starts at the global music volume, which Play hands to each new player; the newest object
// becomes the instance.
CPMusic::CPMusic() : m_volume(g_musicVolume) { s_instance = this; }

CPMusic::~CPMusic() {
    ReleaseGraph();
    // The slot is cleared only while it still points here, so a later object that took it keeps
    // it.
    if (s_instance == this) s_instance = nullptr;
}

void CPMusic::ReleaseGraph() { m_player.reset(); }

// When the player cannot be made or the file fails to load, no player is left and m_loaded stays
// false, so Start, Stop and Update then do nothing.
HRESULT CPMusic::Play(const std::string& fileName, bool loop) {
    ReleaseGraph();
    m_loaded = false;
    m_fileName = fileName;
    const std::string path = "Data\\Music\\" + fileName;
    m_loop = loop;
    m_player = GetMusicSystem().CreatePlayer();
    if (!m_player) {
        ReportSoundError(kSource, __LINE__, E_FAIL);
        return E_FAIL;
    }
    HRESULT hr = m_player->RenderFile(path);
    if (Failed(hr)) {
        ReportSoundError(kSource, __LINE__, hr);
        CPLog::Instance().Print(0, "Music \"%s\" cannot be played: %s\n", path.c_str(),
                                Platform::Audio::ResultDescription(hr));
        ReleaseGraph();
        return hr;
    }
    m_loaded = true;
    SetVolume(m_volume);
    return hr;
}

bool CPMusic::Start() {
    HRESULT hr = S_OK;
    if (m_loaded && m_player) {
        hr = m_player->Run();
        if (Failed(hr)) {
            ReportSoundError(kSource, __LINE__, hr);
            return false;
        }
    }
    SetVolume(m_volume);
    // With nothing loaded hr keeps S_OK, so the result is true even though nothing runs.
    return hr == S_OK;
}

void CPMusic::Stop() {
    if (!m_loaded || !m_player) return;
    HRESULT hr = m_player->Stop();
    if (Failed(hr)) {
        ReportSoundError(kSource, __LINE__, hr);
        return;
    }
    hr = m_player->SeekToStart();
    if (Failed(hr)) {
        ReportSoundError(kSource, __LINE__, hr);
        return;
    }
    // A rewound track counts as unloaded: Start will not run it again until Play loads a file.
    m_loaded = false;
}

void CPMusic::Update() {
    if (!m_loaded || !m_player) return;
    long code = 0;
    // A completed track is stopped and rewound here; the state check below then finds it not
    // running and either restarts it or ends it.
    if (Succeeded(m_player->GetEvent(&code)) && code == EC_COMPLETE) {
        HRESULT hr = m_player->Stop();
        if (Succeeded(hr)) hr = m_player->SeekToStart();
        if (Failed(hr)) {
            ReportSoundError(kSource, __LINE__, hr);
            return;
        }
    }
    FILTER_STATE state = State_Stopped;
    HRESULT hr = m_player->GetState(&state);
    if (Failed(hr)) {
        ReportSoundError(kSource, __LINE__, hr);
        return;
    }
    if (state == State_Running) return;
    if (m_loop) {
        hr = m_player->SeekToStart();
        if (Succeeded(hr)) hr = m_player->Run();
        if (Failed(hr)) ReportSoundError(kSource, __LINE__, hr);
        return;
    }
    // Clearing m_loaded makes later Updates return early, so "stop_music" is routed to "main" once
    // for each finished track.
    m_loaded = false;
    RouteCommandByName("main", "stop_music", m_fileName);
}

void CPMusic::SetVolume(float v) {
    m_volume = v;
    if (m_player) {
        HRESULT hr = m_player->SetVolume(SoundVolumeCurve(v));
        if (Failed(hr)) ReportSoundError(kSource, __LINE__, hr);
    }
}
