// The physics task's car for a racer and the car's sounds, on the silent audio backend: which
// files each car loads, that no two cars share a buffer, and what the engine sound does with
// the engine speed.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CarWorldFixture.h"
#include "Framework/PGlobalTimer.h"
#include "Platform/Audio/NullAudio.h"
#include "Platform/Audio/WaveFixture.h"
#include "Platform/System/Random.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/Binding/PPhysicData.h"
#include "World/Racers/Contacts.h"
#include "support/TempDir.h"

namespace {

using namespace kxcar;
using Platform::Audio::NullVoiceRecord;

const char* const kPrefixedFiles[] = {"slam.wav",  "diesel_run.wav", "dirt.wav", "diesel_accel.wav", "brake.wav",
                                      "nitro.wav", "hit1.wav",       "hit2.wav", "hit3.wav"};

// Gathers the car's eleven sound slots in a fixed order: the nine slots that match kPrefixedFiles
// index for index, then hit[0] to hit[4]. Slots 9 and 10 are the two hits that every car shares.
std::vector<CNSound*> SlotsOf(CPCar* car) {
    CPCar::SPSounds& s = car->Sounds();
    return {s.slam.Get(),   s.engine.Get(), s.dirt.Get(),   s.accelerate.Get(), s.brake.Get(), s.nitro.Get(),
            s.hit[0].Get(), s.hit[1].Get(), s.hit[2].Get(), s.hit[3].Get(),     s.hit[4].Get()};
}

struct CarSounds : CarWorld {
    // Global volume and frequency factor are set to 1 so that the engine checks can compare the
    // voice's frequency and volume with the bare formulas.
    CarSounds() {
        ResetSettingsToDefaults();
        CNSound::SetGlobalVolume(1.0f);
        CNSound::SetGlobalFrequencyFactor(1.0f);
        manager = std::make_unique<CNAudio>();
        // The sound device is made after the null backend (the audio member), so every CNSound
        // created from here on gets a voice recorded there.
        manager->Init(nullptr);
    }
    ~CarSounds() override {
        // The cars' sounds go before the sound device they were made on.
        racers.clear();
        physics.DestroyWorld();
        // Several passes are needed, because objects let go by one pass's destructors are freed
        // only by the next pass.
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        manager.reset();
        CNSound::SetGlobalVolume(0.0f);
    }

    // Each wave holds the same 400-sample pattern. The default rate of 22050 is the base that the
    // engine and dirt frequency checks multiply by.
    void WriteWave(const std::string& name, std::uint32_t rate = 22050) {
        kxtest::WaveLayout layout;
        layout.rate = rate;
        layout.samples = kxtest::Pattern(400);
        root.Write("Data/Sounds/" + name, kxtest::MakeWave(layout));
    }
    // Writes the nine files under the prefix, plus hit4.wav and hit5.wav with no prefix, which
    // every car loads whatever its name.
    void WriteSet(const std::string& prefix) {
        for (const char* file : kPrefixedFiles) WriteWave(prefix + file);
        WriteWave("hit4.wav");
        WriteWave("hit5.wav");
    }
    // The voice the null backend made for a sound: every sound makes one, in creation order.
    NullVoiceRecord* VoiceOf(CNSound* sound) {
        const std::vector<CNSound*>& live = CNSound::LiveSounds();
        for (std::size_t i = 0; i < live.size(); ++i)
            if (live[i] == sound) return &audio.system.Voice(i);
        return nullptr;
    }

    kxtest::TempGameRoot root;
    Platform::Audio::ScopedNullAudio audio;
    std::unique_ptr<CNAudio> manager;
};

TEST_F(CarSounds, EachCarLoadsItsElevenFilesIntoBuffersOfItsOwn) {
    WriteSet("jeep_");
    WriteSet("traffic");
    struct Case {
        const char* name;
        int flags;
        const char* prefix;
    };
    // The flags decide which file prefix the car loads: with flag 4 the racer named "jeep_" loads
    // the "traffic" files, while flags 0 and 1|2|8 keep its own name as the prefix.
    const Case cases[] = {{"jeep_", 0, "jeep_"}, {"jeep_", 4, "traffic"}, {"jeep_", 1 | 2 | 8, "jeep_"}};
    std::vector<CNSound*> seen;
    // The cars are placed 20 units apart, at x = -60, -40 and -20, so their bodies do not touch.
    float x = -60.0f;
    for (const Case& c : cases) {
        CPSmartPtr<CPPlayer> racer = MakeRacerBody("", 4, D3DXVECTOR3(x, 0.0f, 1.0f));
        x += 20.0f;
        racer->SetName(c.name);
        racer->SetFlags(c.flags);
        // A last argument of 0 makes the car an opponent, not a human car.
        physics.AddCar(CPSmartPtr<CPGameObject>(racer.Get()), 0);
        CPCar* car = racer->GetCar();
        ASSERT_NE(car, nullptr);
        const std::vector<CNSound*> slots = SlotsOf(car);
        for (int i = 0; i < 11; ++i) {
            ASSERT_NE(slots[i], nullptr) << c.flags << " slot " << i;
            const std::string expected =
                i < 9 ? std::string(c.prefix) + kPrefixedFiles[i] : "hit" + std::to_string(i - 5) + ".wav";
            // The files were written with forward slashes, but the path the sound reports uses
            // backslashes.
            EXPECT_EQ(slots[i]->GetPath(), "Data\\Sounds\\" + expected) << c.flags << " slot " << i;
            EXPECT_EQ(slots[i]->Is3D(), 1);
            // Not even the shared hits come from another car's buffer.
            for (CNSound* other : seen) EXPECT_NE(slots[i], other);
        }
        seen.insert(seen.end(), slots.begin(), slots.end());
        // Each of the four sound vectors starts at zero on a fresh car.
        for (int i = 0; i < 4; ++i) {
            const D3DXVECTOR3& v = car->GetSoundVector(i);
            EXPECT_EQ(v.x, 0.0f);
            EXPECT_EQ(v.y, 0.0f);
            EXPECT_EQ(v.z, 0.0f);
        }
    }
    // Three cars with eleven slots each gives 33 sounds, none of them shared.
    EXPECT_EQ(seen.size(), 33u);
}

TEST_F(CarSounds, TheCarIsHeldBySetUpOnAndDrivesTheRacersBody) {
    CPSmartPtr<CPPlayer> racer = MakeRacerBody("");
    // A last argument of 1 gives a human car with the player's gear box.
    physics.AddCar(CPSmartPtr<CPGameObject>(racer.Get()), 1);
    CPCar* car = racer->GetCar();
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->IsHumanCar());
    EXPECT_TRUE(car->GetGearBox()->IsPlayerBox());
    EXPECT_EQ(car->GetOwner(), racer.Get());
    // The car moves the rigid body that belongs to the racer's physics data; it does not create a
    // body of its own.
    EXPECT_EQ(car->GetRigidBody(), dynamic_cast<CPPhysicData*>(racer->GetPhysicData().Get())->GetRigidBody());
    for (int i = 0; i < 4; ++i) EXPECT_NE(car->GetWheelSensor(i), nullptr);
    Step(120);
    const RbVector start = car->GetRigidBody()->GetPosition();
    for (int i = 0; i < 300; ++i) {
        physics.SetCarControls(CPSmartPtr<CPGameObject>(racer.Get()), 1.0f, 0.0f);
        Step(1);
    }
    // The car drives toward its body's -y, so full throttle lowers the position's y.
    EXPECT_LT(car->GetRigidBody()->GetPosition().y, start.y - 1.0f);

    // A second car replaces the first; the racer lets the old one go.
    CPSmartPtr<CPCar> old(car);
    // Calling AddCar on a racer that already has a car builds a new car in its place.
    physics.AddCar(CPSmartPtr<CPGameObject>(racer.Get()), 0);
    EXPECT_NE(racer->GetCar(), old.Get());
    // A reference count of 1 means that only old still holds the car: the racer has released it.
    EXPECT_EQ(old->GetRefCount(), 1);
    // No files: the slots stay empty, nothing fails.
    for (CNSound* sound : SlotsOf(racer->GetCar())) EXPECT_EQ(sound, nullptr);
}

TEST_F(CarSounds, NoRacerOrNoCarIsIgnored) {
    // An empty racer is accepted both by AddCar and by SetCarControls without failing.
    physics.AddCar(CPSmartPtr<CPGameObject>(), 1);
    physics.SetCarControls(CPSmartPtr<CPGameObject>(), 1.0f, 1.0f);
    CPSmartPtr<CPPlayer> racer = MakeRacerBody("");
    // Controls sent to a racer that has no car do not create one.
    physics.SetCarControls(CPSmartPtr<CPGameObject>(racer.Get()), 1.0f, 1.0f);
    EXPECT_EQ(racer->GetCar(), nullptr);
}

TEST_F(CarSounds, ReloadingStopsTheOldSoundsAndWithoutADeviceLeavesTheSlotsEmpty) {
    WriteSet("a_");
    CPSmartPtr<CPPlayer> racer = MakeRacerBody("");
    racer->SetName("a_");
    physics.AddCar(CPSmartPtr<CPGameObject>(racer.Get()), 1);
    CPCar* car = racer->GetCar();
    // The extra reference keeps the first brake sound alive after LoadSounds replaces it, so the
    // test can still ask whether it plays.
    CPSmartPtr<CNSound> brake = car->Sounds().brake;
    ASSERT_TRUE(brake);
    brake->Play(0, Platform::Audio::DSBPLAY_LOOPING);
    ASSERT_TRUE(brake->IsPlaying());
    // A second argument of false reloads the sounds and also turns the car into a non-human car.
    car->LoadSounds("a_", false);
    EXPECT_FALSE(brake->IsPlaying()) << "a replaced sound must not loop on unowned";
    EXPECT_NE(car->Sounds().brake.Get(), brake.Get());
    EXPECT_FALSE(car->IsHumanCar());

    brake = nullptr;
    racers.clear();
    for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
    // With the device gone, the car built next has no device to load its sounds on.
    manager.reset();
    CPSmartPtr<CPPlayer> silent = MakeRacerBody("");
    silent->SetName("a_");
    physics.AddCar(CPSmartPtr<CPGameObject>(silent.Get()), 1);
    for (CNSound* sound : SlotsOf(silent->GetCar())) EXPECT_EQ(sound, nullptr);
    silent->GetCar()->SetBrake(true);
    GetGameData()->levelStarted = true;
    g_weather = 1;
    // One frame with the brake on, the level started and weather set must run through the empty
    // sound slots without failing.
    silent->GetCar()->FrameUpdate(kStep);
}

TEST_F(CarSounds, EngineFrequencyAndVolumeFollowTheEngineSpeed) {
    WriteSet("");
    g_weather = 1;
    // At engine speed 0 the engine volume is SoundVolumeCurve(0.5), which matches this global
    // sound volume.
    g_soundVolume = 0.5f;
    g_timeScale = 1.0f;
    GetGameData()->levelStarted = true;
    // The car starts 80 units up, so it has road ahead of it when it drives toward -y.
    CPSmartPtr<CPPlayer> racer = MakeRacerBody("", 4, D3DXVECTOR3(0.0f, 80.0f, 1.0f));
    physics.AddCar(CPSmartPtr<CPGameObject>(racer.Get()), 1);
    CPCar* car = racer->GetCar();
    NullVoiceRecord* engine = VoiceOf(car->Sounds().engine.Get());
    NullVoiceRecord* dirt = VoiceOf(car->Sounds().dirt.Get());
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(dirt, nullptr);
    EXPECT_FALSE(engine->playing);

    auto check = [&](const char* when) {
        const float e = car->GetGearBox()->GetEngineSpeed();
        // The pitch factor is min(e/6 + 0.75, 2) + 0.1(0.05·speed + 0.5). The first term stops
        // growing at e = 7.5. At e = 0 and speed 0 the factor is 0.75 + 0.05 = 0.8.
        const float factor = std::min(e / 6.0f + 0.75f, 2.0f) + 0.1f * (0.05f * car->GetSpeed() + 0.5f);
        EXPECT_NEAR(static_cast<double>(engine->frequency), 22050.0 * factor, 1.0) << when;
        // The volume falls by 1/16 of the base per unit of engine speed: at e = 8 it is
        // SoundVolumeCurve(0.25).
        EXPECT_EQ(engine->volume, SoundVolumeCurve((1.0f - e * 0.0625f) * 0.5f)) << when;
        EXPECT_TRUE(engine->playing && engine->looping) << when;
        EXPECT_TRUE(dirt->playing && dirt->looping) << when;
    };
    Step(60);
    car->FrameUpdate(kStep);
    // Engine speed is 0 after settling with no throttle.
    EXPECT_EQ(car->GetGearBox()->GetEngineSpeed(), 0.0f);
    check("at rest");
    EXPECT_EQ(engine->volume, SoundVolumeCurve(0.5f));
    // Idle: 0.75 + 0.05 and a little for the settling body's speed.
    EXPECT_LT(car->GetSpeed(), 0.5f);
    // With a speed below 0.5, the speed term adds less than 0.0025 to the factor, so the frequency
    // stays within 22050 × 0.0025 of 22050 × 0.8 = 17640.
    EXPECT_NEAR(static_cast<double>(engine->frequency), 22050.0 * 0.8, 22050.0 * 0.0025);

    // Under throttle the engine speed rises through the gears: higher and quieter.
    const auto restFrequency = engine->frequency;
    for (int i = 0; i < 180; ++i) {
        car->SetControls(1.0f, 0.0f);
        Step(1);
        car->FrameUpdate(kStep);
    }
    ASSERT_GT(car->GetGearBox()->GetEngineSpeed(), 1.0f);
    check("under throttle");
    EXPECT_GT(engine->frequency, restFrequency);
    EXPECT_LT(engine->volume, SoundVolumeCurve(0.5f));
    // The dirt sound follows the speed, smoothed.
    EXPECT_GT(car->GetDirtPitch(), 0.0f);
    // The dirt voice plays at the base rate times the car's dirt pitch.
    EXPECT_NEAR(static_cast<double>(dirt->frequency), 22050.0 * car->GetDirtPitch(), 1.0);

    // The global time scale slows both.
    g_timeScale = 0.5f;
    car->FrameUpdate(kStep);
    const float e = car->GetGearBox()->GetEngineSpeed();
    // A time scale of 0.5 halves the whole factor: at rest that would be 0.8 × 0.5 × 22050 = 8820.
    const float factor = (std::min(e / 6.0f + 0.75f, 2.0f) + 0.1f * (0.05f * car->GetSpeed() + 0.5f)) * 0.5f;
    EXPECT_NEAR(static_cast<double>(engine->frequency), 22050.0 * factor, 1.0);
    g_timeScale = 1.0f;
}

TEST_F(CarSounds, WithoutWeatherNoEngineSoundButTheNitroStillBurns) {
    WriteSet("");
    // With weather 0 the engine and dirt loops stay silent.
    g_weather = 0;
    GetGameData()->levelStarted = true;
    CPSmartPtr<CPPlayer> racer = MakeRacerBody("");
    physics.AddCar(CPSmartPtr<CPGameObject>(racer.Get()), 1);
    CPCar* car = racer->GetCar();
    car->SetNitroMeter(50.0f);
    car->SetNitro(1.0f);
    for (int i = 0; i < 30; ++i) car->FrameUpdate(kStep);
    EXPECT_FALSE(VoiceOf(car->Sounds().engine.Get())->playing);
    EXPECT_FALSE(VoiceOf(car->Sounds().dirt.Get())->playing);
    EXPECT_TRUE(VoiceOf(car->Sounds().nitro.Get())->playing);
    // The nitro burns 20 per second: 30 frames of 1/60 s take 10 from the meter, leaving 40.
    EXPECT_NEAR(car->GetNitroMeter(), 50.0f - 20.0f * 30.0f * kStep, 1e-3f);
}

TEST_F(CarSounds, PullingBackAtSpeedLoopsTheBrakeUntilReleased) {
    WriteSet("");
    CPSmartPtr<CPPlayer> racer = MakeRacerBody("", 4, D3DXVECTOR3(0.0f, 80.0f, 1.0f));
    physics.AddCar(CPSmartPtr<CPGameObject>(racer.Get()), 1);
    CPCar* car = racer->GetCar();
    NullVoiceRecord* brake = VoiceOf(car->Sounds().brake.Get());
    ASSERT_NE(brake, nullptr);
    Step(60);
    for (int i = 0; i < 240; ++i) {
        car->SetControls(1.0f, 0.0f);
        Step(1);
    }
    // After 240 steps of throttle the car must be moving faster than 2 along -y before pulling
    // back can count as braking at speed.
    ASSERT_LT(car->GetRigidBody()->GetVelocity().y, -2.0f);
    for (int i = 0; i < 3; ++i) {
        car->SetControls(-1.0f, 0.0f);
        Step(1);
    }
    EXPECT_TRUE(car->IsBraking());
    EXPECT_TRUE(brake->playing);
    EXPECT_TRUE(brake->looping);
    // While the brake is on, stoplights is hidden and stoplights2 is shown.
    EXPECT_FALSE(racer->GetChild("stoplights")->IsVisible());
    EXPECT_TRUE(racer->GetChild("stoplights2")->IsVisible());
    // Let go while still rolling: the box lets the engine fall and the brake goes off.
    for (int i = 0; i < 60 * 10 && car->IsBraking(); ++i) {
        car->SetControls(0.0f, 0.0f);
        Step(1);
    }
    EXPECT_FALSE(car->IsBraking());
    EXPECT_FALSE(brake->playing);
    EXPECT_TRUE(racer->GetChild("stoplights")->IsVisible());
}

TEST_F(CarSounds, AHitDrawsTheSameNumbersWhetherItsSoundIsStillPlayingOrNot) {
    // Whether a hit's sound still plays depends on the sound device's own thread: the numbers the
    // engine draws after a hit (the dust's, the sparks') must not.
    WriteSet("jeep_");
    struct Case {
        const char* what;
        bool playing;
    };
    const Case cases[] = {{"the hit sounds idle", false}, {"the hit sounds still playing", true}};
    std::vector<std::uint32_t> after;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        racers.clear();
        CPSmartPtr<CPPlayer> racer = MakeRacer("", false, 4, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
        CPCar* car = racer->GetCar();
        // Called with false, the hit sounds belong to a non-human car loaded with the "jeep_"
        // files.
        car->LoadSounds("jeep_", false);
        std::vector<NullVoiceRecord*> hits;
        for (const auto& hit : car->Sounds().hit) {
            NullVoiceRecord* voice = VoiceOf(hit.Get());
            ASSERT_NE(voice, nullptr);
            // The test forces each hit voice's playing flag, so the state of the device's thread
            // never decides the outcome.
            voice->playing = c.playing;
            hits.push_back(voice);
        }
        RbRigidBody* body = dynamic_cast<CPPhysicData*>(racer->GetPhysicData().Get())->GetRigidBody();
        body->SetVelocity(RbVec(8.0f, 2.0f, 0.0f));
        // One physics tick lets the car take in the velocity before the contact arrives.
        car->PhysicsTick(nullptr, kStep);
        // A wall on the car's +x side, the car moving into it: a push and a hit.
        RbCollisionInfo info;
        info.bodyA = body;
        info.typeA = 1;
        info.materialA = 1;
        info.materialB = 0;
        info.pointAWorld = RbVec(1.0f, 0.0f, 1.0f);
        info.normal = RbVec(-1.0f, 0.0f, 0.0f);
        info.relativeVelocity = RbVec(3.0f, 0.0f, 0.0f);
        // Reseeding right before the contact gives both cases the same starting generator state,
        // so any difference afterwards comes from the contact alone.
        Platform::EngineSeed(3);
        Contacts::OnContact(&info);
        after.push_back(Platform::Random().State());
        int plays = 0;
        for (NullVoiceRecord* voice : hits) plays += voice->plays;
        // A hit plays a sound only when none of the hit voices is still playing.
        EXPECT_EQ(plays, c.playing ? 0 : 1);
    }
    ASSERT_EQ(after.size(), 2u);
    // The generator ends in the same state whether a hit sound was started or skipped.
    EXPECT_EQ(after[0], after[1]);
}

} // namespace
