// What the race frame hands the camera from the human's car: pitch, tilt, target point and
// distance by camera mode, the audio listener, and the view choice.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Platform/Audio/NullAudio.h"
#include "Platform/Math/D3DXMath.h"
#include "Sound/NAudio.h"
#include "World/Level/LevelParts.h"
#include "World/View/ViewFixture.h"

namespace {

using kxview::ViewWorld;

constexpr float kHalfPi = 1.5707964f;

struct CameraFeed : ViewWorld {
    CameraFeed() {
        // The level's camera settings that the feed copies or works from. The distance of 8 and
        // the height of 2 give the expected 12 (8 × 1.5) and the target z of 3 (car z 1 + 2)
        // below.
        CPLevelParts::Cameras(level).cameraDistance = 8.0f;
        CPLevelParts::Cameras(level).cameraHeight = 2.0f;
        CPLevelParts::Cameras(level).cameraAngle = 0.3f;
        CPLevelParts::Cameras(level).cameraAngleDiv = 50.0f;
        CPLevelParts::Cameras(level).cameraDistanceDiv = 40.0f;
        // The speed that the feed hands to the camera as camera->speed in every mode tested here,
        // including the car-fixed mode.
        CPLevelParts::Racers(level).playerSpeed = 12.0f;
        // Starts every test with the human level (pitch 0) at (10, 20, 1). Tests that need a pitch
        // or another spot call Place again.
        Place(D3DXVECTOR3(10.0f, 20.0f, 1.0f), 0.0f);
    }

    // The human at the position, its nose raised by the pitch (forward stays (0, -1, 0) turned).
    void Place(const D3DXVECTOR3& position, float pitch) {
        const D3DXVECTOR3 axis(1.0f, 0.0f, 0.0f);
        D3DXQUATERNION q;
        // The turn is about the x axis by minus the pitch. The pitched-car test expects the
        // camera's carPitch to come back with the opposite sign: -0.2 for a Place pitch of 0.2.
        D3DXQuaternionRotationAxis(&q, &axis, -pitch);
        human->SetPosition(position);
        human->SetRotation(q);
        // The transform is rebuilt only after both the position and the rotation are set, so a
        // feed that reads the human sees both changes.
        human->UpdateTransform();
    }
};

TEST_F(CameraFeed, TheChaseModesAimAboveTheCarAtTheLevelsDistance) {
    CPLevelParts::Cameras(level).cameraMode = 0;
    level->FeedRaceCamera(0.0f);
    // In a chase mode the two dividers and the tilt come straight from the level's cameraAngleDiv,
    // cameraDistanceDiv and cameraAngle.
    EXPECT_EQ(camera->angleDiv, 50.0f);
    EXPECT_EQ(camera->distanceDiv, 40.0f);
    EXPECT_EQ(camera->tilt, 0.3f);
    EXPECT_NEAR(camera->carPitch, 0.0f, 1e-6f);
    // A level car: 1.5 times the distance.
    EXPECT_NEAR(camera->targetDistance, 12.0f, 1e-5f);
    // The target is the car's position raised by cameraHeight: (10, 20, 1 + 2).
    EXPECT_EQ(camera->targetPoint, D3DXVECTOR3(10.0f, 20.0f, 3.0f));
    EXPECT_EQ(camera->speed, 12.0f);
    // Facing -y.
    EXPECT_NEAR(CPLevelParts::Cameras(level).humanCarYaw, -kHalfPi, 1e-5f);
}

TEST_F(CameraFeed, APitchedCarIsFollowedAtTheDistanceItself) {
    Place(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.2f);
    level->FeedRaceCamera(0.0f);
    // A pitch of 0.2 is inside the limit, so it is kept, with its sign flipped from the one passed
    // to Place.
    EXPECT_NEAR(camera->carPitch, -0.2f, 1e-5f);
    // Inside the limit the car is not level, so the 1.5 factor from the first test does not apply
    // and the distance stays at 8.
    EXPECT_NEAR(camera->targetDistance, 8.0f, 1e-5f);
    // Beyond the limit the pitch counts as level again.
    Place(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.5f);
    level->FeedRaceCamera(0.0f);
    EXPECT_EQ(camera->carPitch, 0.0f);
}

TEST_F(CameraFeed, TheShowcaseAimsLowerAndBacksOffWithSpeed) {
    CPLevelParts::Cameras(level).showcaseCamera = 1;
    // Preset to 7 so the check below shows that the showcase feed does not overwrite it with the
    // level's 40.
    camera->distanceDiv = 7.0f;
    level->FeedRaceCamera(0.0f);
    // The showcase uses two thirds of cameraHeight: 1 + 2 × 2/3 ≈ 2.333 instead of 3.
    EXPECT_NEAR(camera->targetPoint.z, 1.0f + 2.0f * 0.6666667f, 1e-5f);
    // The speed term is playerSpeed / cameraDistance = 12 / 8 = 1.5. It is added to 8, and the
    // level-car factor gives 9.5 × 1.5 = 14.25.
    EXPECT_NEAR(camera->targetDistance, (8.0f + 12.0f / 8.0f) * 1.5f, 1e-4f);
    // The distance divider is left alone.
    EXPECT_EQ(camera->distanceDiv, 7.0f);
    // Crashed: the level's distance.
    human->GetCar()->SetCrashed(true);
    level->FeedRaceCamera(0.0f);
    // Crashed, neither the speed term nor the 1.5 factor applies: the distance is exactly 8.
    EXPECT_EQ(camera->targetDistance, 8.0f);
    // No camera distance: the speed term is off rather than infinite.
    human->GetCar()->SetCrashed(false);
    CPLevelParts::Cameras(level).cameraDistance = 0.0f;
    level->FeedRaceCamera(0.0f);
    // 0 + (speed term dropped) gives 0, and 0 × 1.5 is still 0.
    EXPECT_EQ(camera->targetDistance, 0.0f);
}

TEST_F(CameraFeed, TheCarFixedViewLeavesTargetAndDistanceAlone) {
    CPLevelParts::Cameras(level).cameraMode = 2;
    // Preset values that mode 2 must leave untouched. The speed is still fed.
    camera->SetTargetPoint(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    camera->targetDistance = 4.0f;
    level->FeedRaceCamera(0.0f);
    EXPECT_EQ(camera->targetPoint, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(camera->targetDistance, 4.0f);
    EXPECT_EQ(camera->speed, 12.0f);
}

TEST_F(CameraFeed, TheListenerSitsAtTheEyeFacingTheCarWithTheCarsVelocity) {
    // The listener that the feed sets is read back from this scoped audio system once the feed has
    // run.
    Platform::Audio::ScopedNullAudio audio;
    auto manager = std::make_unique<CNAudio>();
    manager->Init(nullptr);
    // The eye is at (10, 10, 1) and the car at (10, 20, 1). The listener's front is then the unit
    // vector from eye to car, (0, 1, 0), and its top is world up.
    camera->GetViewCamera()->eye = D3DXVECTOR3(10.0f, 10.0f, 1.0f);
    level->FeedRaceCamera(0.0f);
    const auto& listener = audio.system.Listener();
    EXPECT_EQ(listener.vOrientTop.x, 0.0f);
    EXPECT_EQ(listener.vOrientTop.y, 0.0f);
    EXPECT_EQ(listener.vOrientTop.z, 1.0f);
    EXPECT_NEAR(listener.vOrientFront.x, 0.0f, 1e-6f);
    EXPECT_NEAR(listener.vOrientFront.y, 1.0f, 1e-6f);
    EXPECT_NEAR(listener.vOrientFront.z, 0.0f, 1e-6f);
    EXPECT_EQ(listener.vPosition.x, 10.0f);
    EXPECT_EQ(listener.vPosition.y, 10.0f);
    EXPECT_EQ(listener.vPosition.z, 1.0f);
    // The listener velocity is the car's velocity, taking only x, y and z of the four-component
    // vector.
    const D3DXVECTOR4& v = human->GetCar()->GetVelocity();
    EXPECT_EQ(listener.vVelocity.x, v.x);
    EXPECT_EQ(listener.vVelocity.y, v.y);
    EXPECT_EQ(listener.vVelocity.z, v.z);
    // The manager is released explicitly while the scoped audio is still alive.
    manager.reset();
}

TEST_F(CameraFeed, TheCarFixedViewRidesOnTheCar) {
    CPLevelParts::Cameras(level).cameraMode = 2;
    CPLevelParts::Cameras(level).camera3Height = 1.5f;
    CPLevelParts::Cameras(level).camera3Distance = 0.5f;
    // In mode 2 the view rides on the car. The eye is raised by camera3Height and moved
    // camera3Distance along the car's forward direction (-y): (10, 20 − 0.5, 1 + 1.5). The look-at
    // is one unit further forward.
    level->ChooseCameraView();
    const D3DXVECTOR3 e(10.0f, 19.5f, 2.5f);
    EXPECT_EQ(camera->externalEye, e);
    EXPECT_EQ(camera->externalLookAt, D3DXVECTOR3(10.0f, 18.5f, 2.5f));
    EXPECT_EQ(camera->externalUp, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    // Both the target yaw and trackYaw take the car's own yaw, -pi/2 for a car facing -y.
    EXPECT_NEAR(camera->GetTargetYaw(), -kHalfPi, 1e-5f);
    EXPECT_NEAR(CPLevelParts::Cameras(level).trackYaw, -kHalfPi, 1e-5f);
}

TEST_F(CameraFeed, TheChaseModesTakeTheShowcaseYawOnlyInTheShowcase) {
    struct Case {
        int showcase;
        float yaw;
    };
    // Only showcaseCamera 1 replaces the preset yaw of 0.25. Values 0 and 2 leave it as it is.
    const Case cases[] = {{1, -0.6f}, {0, 0.25f}, {2, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showcase);
        camera->SetTargetYaw(0.25f);
        CPLevelParts::Cameras(level).cameraMode = 1;
        CPLevelParts::Cameras(level).showcaseCamera = c.showcase;
        CPLevelParts::Cameras(level).showcaseDirection = -1.0f;
        CPLevelParts::Cameras(level).showcaseTime = 2.0f;
        // Preset to 5 so the check below shows that every case overwrites trackYaw with the car's
        // yaw.
        CPLevelParts::Cameras(level).trackYaw = 5.0f;
        level->ChooseCameraView();
        EXPECT_NEAR(camera->GetTargetYaw(), c.yaw, 1e-6f);
        EXPECT_NEAR(CPLevelParts::Cameras(level).trackYaw, -kHalfPi, 1e-5f);
    }
}

TEST_F(CameraFeed, WithoutAHumanNothingIsFed) {
    // With no human racer and no player, each of the three calls returns without touching the
    // camera, so the preset tilt survives.
    CPLevelParts::Racers(level).humanRacer = nullptr;
    CPLevelParts::Racers(level).player = nullptr;
    camera->tilt = 0.7f;
    level->FeedRaceCamera(0.1f);
    level->ChooseCameraView();
    level->UpdateMiniMap(nullptr);
    EXPECT_EQ(camera->tilt, 0.7f);
}

} // namespace
