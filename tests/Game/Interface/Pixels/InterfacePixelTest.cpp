// An interface drawn through the demo effects on the OpenGL device offscreen (Mesa's llvmpipe
// where there is no GPU) at 160 x 120, checked by reading pixels back: a window of the layout's
// texture and a text of the font. Skipped where OpenGL 4.5 cannot run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/PApplication.h"
#include "Framework/PSettings.h"
#include "Game/Interface/PFontManager.h"
#include "Game/Interface/PInterface.h"
#include "Render/Frame/FrameFixture.h"
#include "Render/PEffect.h"
#include "support/BackBuffer.h"
#include "support/FontWriter.h"
#include "support/TgaWriter.h"

using namespace frametest;

namespace {

using kxtest::Channel;

constexpr int W = 160, H = 120;

std::string ReadDataFile(const std::string& relative) {
    std::ifstream in(std::string(KX_DATA_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class InterfacePixels : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        g_screenWidth = W;
        g_screenHeight = H;
        ComputeInterfaceScale(W, H);
        IDirect3D9* probe = kxtest::OffscreenOpenGLDirect3D();
        if (!probe) GTEST_SKIP() << "no OpenGL 4.5 here";
        probe->Release();
        for (const char* effect : {"interface.fx", "interface2.fx", "lensflare.fx"})
            root->Write(std::string("Data/Effects/") + effect, ReadDataFile(std::string("Data/Effects/") + effect));
        root->Write("Data/Textures/window.tga", kxtest::SolidTga(8, 8, 0xFFFFFFFFu));
        root->Write("Data/Textures/ui.tga", kxtest::SolidTga(8, 8, 0xFFC8281Eu));
        root->Write("Data/Textures/f.tga", kxtest::SolidTga(8, 8, 0xFF28DC3Cu));
        root->Write("Data/Fonts/fonts.dat", "f\t0\n");
        // Cells of 128 texels: at this screen's scale (120 / 768) a glyph is 20 pixels square.
        root->Write("Data/Fonts/f.fnt", kxtest::FontFileText(2048, 2048, 128, 128, {{"A", 128.0f}}));
        // A window over the left half of the screen's top; a text at the right of the bottom.
        root->Write("Data/Interface/hud1024.int", "hud\nui.tga,8,8\nlight,off\n"
                                                  "window\nframe 0,0,512,256,0,0,8,8\n"
                                                  "text\nlabel f,640,512,none\n");
        ASSERT_TRUE(StartRendererOnOpenGL());
        fonts = new CPFontManager();
        fonts->Load();
    }
    void TearDown() override {
        ui = CPSmartPtr<CPInterface>();
        IPMMObject::CollectGarbage();
        delete fonts;
        backBuffer.Release();
        RenderFixture::TearDown();
    }

    std::vector<D3DCOLOR> Read() { return backBuffer.Read(render->GetDevice(), W, H); }
    static D3DCOLOR At(const std::vector<D3DCOLOR>& p, int x, int y) { return kxtest::PixelAt(p, W, x, y); }

    SettingsGuard settings;
    CPFontManager* fonts = nullptr;
    CPSmartPtr<CPInterface> ui;
    kxtest::BackBuffer backBuffer;
};

TEST_F(InterfacePixels, AWindowAndATextThroughTheDemoEffects) {
    ui = new CPInterface();
    ui->LoadLayout("hud", 0);
    SPTextEntry* label = ui->FindText("label");
    ASSERT_NE(label, nullptr);
    label->text = "A";
    ReprintTextEntry(*label);
    ui->SilentActivate(450);
    ui->Render();
    Frame();
    const auto p = Read();
    // The window covers (0, 0) to (80, 40).
    const D3DCOLOR window = At(p, 40, 20);
    EXPECT_NEAR(Channel(window, 16), 200, 8);
    EXPECT_NEAR(Channel(window, 8), 40, 8);
    EXPECT_NEAR(Channel(window, 0), 30, 8);
    // The glyph covers (100.5, 80.5) to (120.5, 100.5).
    const D3DCOLOR glyph = At(p, 110, 90);
    EXPECT_NEAR(Channel(glyph, 16), 40, 8);
    EXPECT_NEAR(Channel(glyph, 8), 220, 8);
    EXPECT_NEAR(Channel(glyph, 0), 60, 8);
    // Elsewhere the start-up frame's black remains.
    EXPECT_EQ(At(p, 140, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(p, 40, 100) & 0xFFFFFF, 0u);
}

TEST_F(InterfacePixels, TheDemoEffectsBuildOnThisDevice) {
    for (const char* effect : {"interface.fx", "interface2.fx", "lensflare.fx"}) {
        CPSmartPtr<CPMaterial> material;
        manager->GetMaterial(material, 200, effect, {"ui.tga", "window.tga"});
        ASSERT_TRUE(material) << effect;
        ASSERT_NE(material->GetEffect(), nullptr) << effect;
        // A file without a valid technique would have been replaced by the error effect.
        EXPECT_EQ(material->GetEffect()->GetName(), effect);
        EXPECT_NE(material->GetEffect()->GetD3DXEffect(), nullptr) << effect;
    }
}

// The usual relative luminance of an sRGB colour and the contrast ratio of two.
double Luminance(D3DCOLOR c) {
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(static_cast<int>((c >> 16) & 0xFF)) + 0.7152 * linear(static_cast<int>((c >> 8) & 0xFF)) +
           0.0722 * linear(static_cast<int>(c & 0xFF));
}

double Contrast(D3DCOLOR a, D3DCOLOR b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A menu's label on its panel, as the demo lays them out: the panel a little transparent, the
// menu on layer 3 above the font's layer. At every window size a player may choose, the label
// reads white on the panel, and the frame after the menu closed is black where it was.
class MenuPixels : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        IDirect3D9* probe = kxtest::OffscreenOpenGLDirect3D();
        if (!probe) GTEST_SKIP() << "no OpenGL 4.5 here";
        probe->Release();
        for (const char* effect : {"interface.fx", "interface2.fx"})
            root->Write(std::string("Data/Effects/") + effect, ReadDataFile(std::string("Data/Effects/") + effect));
        // The demo's panel colour: dark blue, 215 of 255 opaque.
        root->Write("Data/Textures/panel.tga", kxtest::SolidTga(8, 8, 0xD7161E2Eu));
        root->Write("Data/Textures/w.tga", kxtest::SolidTga(8, 8, 0xFFFFFFFFu));
        root->Write("Data/Fonts/fonts.dat", "w\t0\n");
        root->Write("Data/Fonts/w.fnt", kxtest::FontFileText(2048, 2048, 128, 128, {{"A", 128.0f}}));
        // The panel over the middle of the design, the label's glyph at its centre.
        root->Write("Data/Interface/menu1024.int", "menu\npanel.tga,8,8\nlight,off\n"
                                                   "window\npanel 256,192,512,384,0,0,8,8\n"
                                                   "text\nlabel w,448,320,none\n");
    }
    void TearDown() override {
        ui = CPSmartPtr<CPInterface>();
        IPMMObject::CollectGarbage();
        delete fonts;
        fonts = nullptr;
        if (backBuffer) backBuffer->Release();
        backBuffer = nullptr;
        RenderFixture::TearDown();
    }
    bool Start(int width, int height) {
        g_screenWidth = width;
        g_screenHeight = height;
        ComputeInterfaceScale(width, height);
        if (!StartRendererOnOpenGL()) return false;
        fonts = new CPFontManager();
        fonts->Load();
        ui = new CPInterface();
        ui->LoadLayout("menu", 3);
        SPTextEntry* label = ui->FindText("label");
        if (!label) return false;
        label->text = "A";
        ReprintTextEntry(*label);
        return true;
    }
    void Stop() {
        ui = CPSmartPtr<CPInterface>();
        IPMMObject::CollectGarbage();
        delete fonts;
        fonts = nullptr;
        if (backBuffer) backBuffer->Release();
        backBuffer = nullptr;
        StopRenderer();
        // The effects and textures made for that device go with it; the next size starts anew.
        delete manager;
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        manager = new CPEffectManager();
    }
    D3DCOLOR At(int x, int y) {
        IDirect3DDevice9* d = render->GetDevice();
        if (!backBuffer) d->GetRenderTarget(0, &backBuffer);
        std::vector<D3DCOLOR> pixels(static_cast<std::size_t>(g_screenWidth) * g_screenHeight);
        EXPECT_EQ(d->ReadRenderTarget(backBuffer, pixels.data(), static_cast<UINT>(pixels.size())), D3D_OK);
        return pixels[static_cast<std::size_t>(y) * g_screenWidth + x] & 0xFFFFFF;
    }
    // The screen point of a point of the 1024 x 768 design.
    static int X(float design) { return static_cast<int>(design * g_interfaceScale + g_interfaceOffsetX); }
    static int Y(float design) { return static_cast<int>(design * g_interfaceScale); }

    SettingsGuard settings;
    CPFontManager* fonts = nullptr;
    CPSmartPtr<CPInterface> ui;
    IDirect3DSurface9* backBuffer = nullptr;
};

TEST_F(MenuPixels, ALabelReadsOnItsPanelAtEveryWindowSize) {
    const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 800}, {1920, 1080}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        ASSERT_TRUE(Start(size[0], size[1]));
        ui->SilentActivate(450);
        ui->Render();
        Frame();
        const D3DCOLOR glyph = At(X(512), Y(384));
        const D3DCOLOR panel = At(X(300), Y(220));
        EXPECT_GE(Contrast(glyph, panel), 4.5) << std::hex << glyph << " on " << panel;
        EXPECT_EQ(glyph, 0xFFFFFFu);
        // Outside the panel nothing was drawn: black, not whatever the memory held.
        EXPECT_EQ(At(X(100), Y(50)), 0u);

        // Closed: the next frame shows nothing of it.
        ui->Deactivate();
        Frame();
        EXPECT_EQ(At(X(512), Y(384)), 0u);
        EXPECT_EQ(At(X(300), Y(220)), 0u);
        Stop();
    }
}

} // namespace
