// The frame picture of observed runs: the switch's value, and the one PNG written after the
// first frame presented at or past its game time, on the Recording device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Framework/PGlobalTimer.h"
#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Render/Frame/FrameFixture.h"
#include "Render/FrameCapture.h"
#include "support/TempDir.h"

#include <stb/stb_image.h>

using namespace frametest;

namespace {

TEST(FrameCaptureSwitch, ReadsSecondsAndAFile) {
    struct Case {
        const char* value;
        bool valid;
        double seconds;
        const char* file;
    };
    const Case cases[] = {
        {"12.5:/tmp/frame.png", true, 12.5, "/tmp/frame.png"},
        {"0:shot.png", true, 0.0, "shot.png"},
        {"3:c:/odd:name.png", true, 3.0, "c:/odd:name.png"},
        {"1e1:a.png", true, 10.0, "a.png"},
        {"abc", false, 0, ""},
        {"abc:file.png", false, 0, ""},
        {"12.5", false, 0, ""},
        {"-1:file.png", false, 0, ""},
        {"5:", false, 0, ""},
        {":file.png", false, 0, ""},
        {"5x:file.png", false, 0, ""},
        {"inf:file.png", false, 0, ""},
        {"nan:file.png", false, 0, ""},
        {" 5:file.png", false, 0, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto request = ParseFrameCapture(c.value, &error);
        ASSERT_EQ(request.has_value(), c.valid) << c.value;
        if (c.valid) {
            EXPECT_EQ(request->seconds, c.seconds) << c.value;
            EXPECT_EQ(request->file, c.file) << c.value;
        } else {
            EXPECT_FALSE(error.empty()) << c.value;
        }
    }
    EXPECT_FALSE(ParseFrameCapture(nullptr).has_value());
}

TEST(FrameCaptureSwitch, AMalformedValueIsIgnoredWithOneLogLine) {
    for (const char* value : {"abc", "12", "-3:f.png", "1:"}) {
        std::vector<std::string> lines;
        {
            LogCapture log;
            EXPECT_FALSE(ApplyCaptureSwitch(value)) << value;
            lines = log.Lines();
        }
        EXPECT_FALSE(IsFrameCapturePending()) << value;
        ASSERT_EQ(lines.size(), 1u) << value;
        EXPECT_NE(lines[0].find(kCaptureSwitch), std::string::npos) << lines[0];
    }
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        LogCapture log;
        EXPECT_FALSE(ApplyCaptureSwitch(value));
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_TRUE(ApplyCaptureSwitch("2:x.png"));
    EXPECT_TRUE(IsFrameCapturePending());
    SetFrameCapture(std::nullopt);
}

class FrameCapture : public RenderFixture {
protected:
    static constexpr int W = 64, H = 48;
    void SetUp() override {
        RenderFixture::SetUp();
        g_screenWidth = W;
        g_screenHeight = H;
        ASSERT_TRUE(StartRenderer());
        g_clockTime = 0.0;
    }
    void TearDown() override {
        SetFrameCapture(std::nullopt);
        g_clockTime = 0.0;
        RenderFixture::TearDown();
    }
    std::string File() const { return out.Path() + "/frame.png"; }
    bool Written() const { return out.Exists("frame.png"); }
    // One frame at that time of the clock.
    void FrameAt(double seconds) {
        g_clockTime = seconds;
        Frame();
    }
    std::vector<D3DCOLOR> BackBuffer() {
        IDirect3DSurface9* back = nullptr;
        render->GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        std::vector<D3DCOLOR> pixels(W * H);
        EXPECT_EQ(render->GetDevice()->ReadRenderTarget(back, pixels.data(), W * H), D3D_OK);
        back->Release();
        return pixels;
    }

    kxtest::TempDir out;
};

TEST_F(FrameCapture, WritesOnePictureOfTheBackBufferAtTheFirstFrameAtOrPastItsTime) {
    SetFrameCapture(SPFrameCaptureRequest{1.0, File()});
    FrameAt(0.5);
    FrameAt(0.99);
    EXPECT_FALSE(Written());
    EXPECT_TRUE(IsFrameCapturePending());

    FrameAt(1.0);
    ASSERT_TRUE(Written());
    EXPECT_FALSE(IsFrameCapturePending());
    const std::vector<D3DCOLOR> shown = BackBuffer();

    const std::string png = out.Read("frame.png");
    int width = 0, height = 0, channels = 0;
    unsigned char* rgb = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                               static_cast<int>(png.size()), &width, &height, &channels, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(width, W);
    EXPECT_EQ(height, H);
    int differing = 0;
    for (int i = 0; i < W * H; ++i) {
        const D3DCOLOR c = shown[static_cast<std::size_t>(i)];
        if (rgb[i * 3] != ((c >> 16) & 0xFF) || rgb[i * 3 + 1] != ((c >> 8) & 0xFF) || rgb[i * 3 + 2] != (c & 0xFF))
            ++differing;
    }
    EXPECT_EQ(differing, 0);
    // The frame starts from black, and nothing was drawn.
    EXPECT_EQ(rgb[0], 0);
    stbi_image_free(rgb);

    // Once only: later frames leave it alone.
    std::remove(File().c_str());
    FrameAt(2.0);
    FrameAt(3.0);
    EXPECT_FALSE(Written());
}

TEST_F(FrameCapture, ThePictureHoldsTheBackBuffersColours) {
    SetFrameCapture(SPFrameCaptureRequest{1.0, File()});
    render->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    ASSERT_TRUE(CaptureFrameIfDue(render->GetDevice(), 1.0));
    const std::string png = out.Read("frame.png");
    int width = 0, height = 0, channels = 0;
    unsigned char* rgb = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                               static_cast<int>(png.size()), &width, &height, &channels, 3);
    ASSERT_NE(rgb, nullptr);
    for (int i = 0; i < W * H; ++i) {
        ASSERT_EQ(rgb[i * 3], 0x33) << i;
        ASSERT_EQ(rgb[i * 3 + 1], 0x66) << i;
        ASSERT_EQ(rgb[i * 3 + 2], 0x99) << i;
    }
    stbi_image_free(rgb);
}

TEST_F(FrameCapture, SeveralRequestsEachTakeTheFirstFrameAtOrPastTheirTime) {
    const std::string a = out.Path() + "/a.png", b = out.Path() + "/b.png", c = out.Path() + "/c.png";
    // Out of order, one malformed among them: the good ones stay, the bad one is logged.
    log->Clear();
    ASSERT_TRUE(ApplyCaptureSwitch(("2:" + b + ",x:bad.png,1:" + a + ",2:" + c).c_str()));
    EXPECT_EQ(PendingFrameCaptures(), 3u);
    std::size_t reports = 0;
    for (const std::string& line : log->Lines())
        if (line.find(kCaptureSwitch) != std::string::npos && line.find("bad.png") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 1u);

    FrameAt(0.5);
    EXPECT_FALSE(out.Exists("a.png"));
    FrameAt(1.5);
    EXPECT_TRUE(out.Exists("a.png"));
    EXPECT_FALSE(out.Exists("b.png"));
    EXPECT_EQ(PendingFrameCaptures(), 2u);
    FrameAt(7.0);
    EXPECT_TRUE(out.Exists("b.png"));
    EXPECT_TRUE(out.Exists("c.png")) << "two requests due at one frame take the same frame";
    EXPECT_FALSE(IsFrameCapturePending());
}

TEST_F(FrameCapture, AFrameLongPastTheTimeIsTheOneTaken) {
    SetFrameCapture(SPFrameCaptureRequest{0.25, File()});
    FrameAt(40.0);
    EXPECT_TRUE(Written());
}

TEST_F(FrameCapture, AFileThatCannotBeWrittenIsReportedOnceAndTheGameGoesOn) {
    SetFrameCapture(SPFrameCaptureRequest{0.0, out.Path() + "/no/such/folder/frame.png"});
    log->Clear();
    FrameAt(0.0);
    FrameAt(1.0);
    EXPECT_FALSE(IsFrameCapturePending());
    EXPECT_EQ(log->Count("frame.png"), 1u);
}

} // namespace
