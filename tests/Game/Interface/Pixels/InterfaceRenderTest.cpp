// An interface handed to a started renderer on the Recording device: its light (up to the
// renderer's limit), its batch and texts in the frame's batches, and the screen camera on the
// groups it draws with.
#include <gtest/gtest.h>

#include "Framework/PApplication.h"
#include "Framework/PSettings.h"
#include "Game/Interface/PFontManager.h"
#include "Game/Interface/PInterface.h"
#include "Game/LuaHarness.h"
#include "Game/ScriptApi/ScriptApi.h"
#include "Game/ScriptApi/ScriptInterface.h"
#include "Game/ScriptApi/ScriptSceneObjects.h"
#include "Render/Frame/FrameFixture.h"
#include "Script/ScriptBinding.h"
#include "support/FontWriter.h"
#include "support/TgaWriter.h"

using namespace frametest;

namespace {

class InterfaceRender : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ComputeInterfaceScale(g_screenWidth, g_screenHeight);
        for (const char* effect : {"interface.fx", "interface2.fx"})
            root->Write(std::string("Data/Effects/") + effect, "texture tex0;\ntechnique T { pass P0 { } }\n");
        root->Write("Data/Fonts/fonts.dat", "f\t0\t4\n");
        root->Write("Data/Fonts/f.fnt", kxtest::FontFileText(64, 64, 8, 8, {{"A", 8.0f}}));
        root->Write("Data/Interface/lit1024.int", "lit\nui.tga,8,8\nl,on,0,0,1,1,1,1\n"
                                                  "window\nframe 0,0,10,10\ntext\nlabel f,0,0,none\n");
        ASSERT_TRUE(StartRenderer());
        fonts = new CPFontManager();
        fonts->Load();
        ui = new CPInterface();
        ui->LoadLayout("lit", 2);
        ui->FindText("label")->text = "A";
        ReprintTextEntry(*ui->FindText("label"));
    }
    void TearDown() override {
        ui = CPSmartPtr<CPInterface>();
        IPMMObject::CollectGarbage();
        delete fonts;
        RenderFixture::TearDown();
    }

    SettingsGuard settings;
    CPFontManager* fonts = nullptr;
    CPSmartPtr<CPInterface> ui;
};

TEST_F(InterfaceRender, TheLightIsAddedBelowTheLimitOnly) {
    render->SetLightCount(29);
    ui->Render();
    EXPECT_EQ(render->GetLightCount(), 30);
    ui->Render();
    EXPECT_EQ(render->GetLightCount(), 30);
}

TEST_F(InterfaceRender, TheBatchAndTheTextsGoToTheFrameWithTheScreenCamera) {
    ui->Render();
    const auto& batches = render->GetRenderBlock()->GetFrameBatches();
    std::vector<RenderKey> keys;
    for (const auto& [material, batch] : batches) keys.push_back(material->GetRenderKey());
    EXPECT_NE(std::find(keys.begin(), keys.end(), 202), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), 205), keys.end());
    // Groups draw with the camera of the last camera group before them: for the interface's
    // keys that is the renderer's screen camera (group 195).
    for (RenderKey key : {202, 205}) {
        const CPBaseCamera* inEffect = nullptr;
        for (RenderKey k = 0; k <= key; ++k)
            if (const SPRenderGroup* group = render->FindGroup(k); group && group->camera)
                inEffect = group->camera.Get();
        EXPECT_EQ(inEffect, render->GetScreenCamera().Get()) << key;
    }
    // A hidden interface hands over its batch but not its texts.
    ui->SetVisible(false);
    Frame();
    ui->Render();
    keys.clear();
    for (const auto& [material, batch] : render->GetRenderBlock()->GetFrameBatches())
        keys.push_back(material->GetRenderKey());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), 205), keys.end());
}

// A text is drawn above the quads of its own interface: with the font's key when the font's
// layer is already above, else with the key just above the interface's.
TEST_F(InterfaceRender, TextsAreDrawnAboveTheirOwnInterface) {
    struct Case {
        int layer;
        RenderKey batch, text;
    };
    // The font's layer is 4 (key 205).
    const Case cases[] = {{2, 202, 205}, {4, 204, 205}, {6, 206, 207}, {9, 209, 210}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        CPSmartPtr<CPInterface> other(new CPInterface());
        other->LoadLayout("lit", c.layer);
        SPTextEntry* label = other->FindText("label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->layer, c.layer);
        label->text = "A";
        ReprintTextEntry(*label);
        Frame();
        other->Render();
        std::vector<RenderKey> keys;
        for (const auto& [material, batch] : render->GetRenderBlock()->GetFrameBatches())
            keys.push_back(material->GetRenderKey());
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<RenderKey>{c.batch, c.text}));
        EXPECT_GT(c.text, c.batch);
    }
}

// A closed screen's script may go on asking to draw it every frame: only an active interface is
// handed to the frame.
TEST_F(InterfaceRender, UpdateInterfaceDrawsOnlyAnActiveInterface) {
    auto lua = std::make_unique<kxtest::LuaHarness>(
        ScriptApi::AddObjectAndCommandFunctions, ScriptApi::AddSceneObjectFunctions, ScriptApi::AddInterfaceFunctions);
    lua->Run("shown = CreateInterface('lit', 2)");
    CPInterface* shown = CPInterface::LiveInterfaces().back();
    auto batchesAfter = [&](const char* script) {
        Frame();
        lua->Run(script);
        return render->GetRenderBlock()->GetFrameBatches().size();
    };
    EXPECT_EQ(batchesAfter("UpdateInterface(shown)"), 0u) << "never activated";
    EXPECT_EQ(batchesAfter("SilentActivateInterface(shown) UpdateInterface(shown)"), 2u);
    EXPECT_EQ(batchesAfter("DeactivateInterface(shown) UpdateInterface(shown)"), 0u);
    EXPECT_EQ(batchesAfter("ActivateInterface(shown) UpdateInterface(shown)"), 2u);
    lua->Run("DeactivateInterface(shown)");
    lua.reset();
    while (Script::GiveBackScriptReference(shown)) {}
}

} // namespace
