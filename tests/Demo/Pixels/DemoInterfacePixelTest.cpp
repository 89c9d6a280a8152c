// The demo's interface drawn on the OpenGL device offscreen (Mesa's llvmpipe where there is no
// GPU) at 320 x 240 from the demo game root: the main menu and the race's head-up display show
// their atlas pictures and their texts where their layouts put them; and the race's display at
// the window sizes a player chooses keeps its top-left panel to a quarter of the window, in
// proportion to it. The frames are left in the build folder's pictures/ to look at. Skipped where
// OpenGL 4.5 cannot run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/PApplication.h"
#include "Framework/PSettings.h"
#include "Framework/PackFile.h"
#include "Game/Interface/PFontManager.h"
#include "Game/Interface/PInterface.h"
#include "Game/Interface/PWindow.h"
#include "GameData/PGameData.h"
#include "Platform/System/Paths.h"
#include "Render/Frame/FrameFixture.h"
#include "support/BackBuffer.h"
#include "support/TgaWriter.h"

using namespace frametest;

namespace {

using kxtest::Channel;

class DemoInterfacePixels : public RenderFixture {
protected:
    // The window drawn into; a derived fixture may choose another before the set-up.
    int W = 320, H = 240;
    // Layout pixels to screen pixels.
    float kScale = 240.0f / 768.0f;

    void SetUp() override {
        kScale = static_cast<float>(H) / 768.0f;
        RenderFixture::SetUp();
        IDirect3D9* probe = kxtest::OffscreenOpenGLDirect3D();
        if (!probe) GTEST_SKIP() << "no OpenGL 4.5 here";
        probe->Release();
        std::error_code ec;
        std::filesystem::copy(
            KX_DATA_DIR, root->Path(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << ec.message();
        Platform::GamePaths().SetRoot(root->Path());
        ASSERT_EQ(MountPacks(), S_OK);
        data = std::make_unique<CPGameData>();
        data->LoadStrings();
        g_screenWidth = W;
        g_screenHeight = H;
        ComputeInterfaceScale(W, H);
        ASSERT_TRUE(StartRendererOnOpenGL());
        fonts = new CPFontManager();
        fonts->Load();
    }
    void TearDown() override {
        interfaces.clear();
        IPMMObject::CollectGarbage();
        delete fonts;
        backBuffer.Release();
        RenderFixture::TearDown();
        UnmountPacks();
        data.reset();
    }

    CPInterface& Show(const std::string& name) {
        CPSmartPtr<CPInterface> ui(new CPInterface());
        EXPECT_TRUE(ui->LoadLayout(name, 0)) << name;
        ui->SilentActivate(450);
        interfaces.push_back(ui);
        return *ui;
    }

    std::vector<D3DCOLOR> Draw() {
        for (auto& ui : interfaces) ui->Render();
        Frame();
        return backBuffer.Read(render->GetDevice(), W, H);
    }

    void Keep(const std::vector<D3DCOLOR>& pixels, const std::string& name) const {
        std::vector<std::uint8_t> rgba;
        for (D3DCOLOR c : pixels) {
            rgba.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
            rgba.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
            rgba.push_back(static_cast<std::uint8_t>(c & 0xFF));
            rgba.push_back(255);
        }
        std::filesystem::create_directories(KX_PICTURES_DIR);
        const std::filesystem::path file = std::filesystem::path(KX_PICTURES_DIR) / name;
        EXPECT_TRUE(kxtest::WritePng(file, W, H, rgba)) << file;
        std::printf("picture: %s\n", file.string().c_str());
    }

    // The pixel under a point of the 1024 x 768 layout.
    D3DCOLOR At(const std::vector<D3DCOLOR>& p, float layoutX, float layoutY) const {
        return kxtest::PixelAt(p, W, static_cast<int>(layoutX * kScale), static_cast<int>(layoutY * kScale));
    }
    static bool IsAmber(D3DCOLOR c) {
        return Channel(c, 16) > 180 && Channel(c, 8) > 120 && Channel(c, 8) < 210 && Channel(c, 0) < 100;
    }
    // White strokes of a text somewhere in the layout rectangle.
    int WhitePixels(const std::vector<D3DCOLOR>& p, float x, float y, float w, float h) const {
        int count = 0;
        for (int j = static_cast<int>(y * kScale); j < static_cast<int>((y + h) * kScale); ++j)
            for (int i = static_cast<int>(x * kScale); i < static_cast<int>((x + w) * kScale); ++i) {
                const D3DCOLOR c = p[static_cast<std::size_t>(j * W + i)];
                count += Channel(c, 16) > 200 && Channel(c, 8) > 200 && Channel(c, 0) > 200;
            }
        return count;
    }

    std::unique_ptr<CPGameData> data;
    CPFontManager* fonts = nullptr;
    std::vector<CPSmartPtr<CPInterface>> interfaces;
    kxtest::BackBuffer backBuffer;
};

TEST_F(DemoInterfacePixels, TheMainMenuShowsItsPanelButtonsAndTexts) {
    Show("mainmenu");
    const auto p = Draw();
    Keep(p, "demo_main_menu.png");
    // The panel's amber rim on its left edge, its dark fill inside, a button's steel rim.
    EXPECT_TRUE(IsAmber(At(p, 263, 400))) << std::hex << At(p, 263, 400);
    const D3DCOLOR fill = At(p, 320, 400);
    EXPECT_LT(Channel(fill, 16), 80) << std::hex << fill;
    EXPECT_GT(Channel(fill, 0), Channel(fill, 16)) << std::hex << fill;
    // The title and the first button's label print in white.
    EXPECT_GT(WhitePixels(p, 300, 140, 300, 32), 20);
    EXPECT_GT(WhitePixels(p, 408, 216, 200, 16), 10);
    // Outside the panel the empty screen stays black.
    EXPECT_EQ(At(p, 100, 400) & 0xFFFFFF, 0u);
}

TEST_F(DemoInterfacePixels, TheRaceDisplayShowsItsGaugesAndReadouts) {
    Show("game_interface");
    CPInterface& panel = Show("gamemenu");
    SPTextEntry* time = panel.FindText("time");
    ASSERT_NE(time, nullptr);
    time->text = "01:23";
    ReprintTextEntry(*time);
    const auto p = Draw();
    Keep(p, "demo_race_display.png");
    // The time prints in the time panel.
    EXPECT_GT(WhitePixels(p, 404, 36, 160, 32), 20);
    // The heat gauge's first cell is green, its last red (at the foot of the weapon panel, top
    // left).
    const D3DCOLOR cool = At(p, 22, 165), hot = At(p, 18 + 10 * 11 + 4, 165);
    EXPECT_GT(Channel(cool, 8), Channel(cool, 16)) << std::hex << cool;
    EXPECT_GT(Channel(hot, 16), Channel(hot, 8)) << std::hex << hot;
    // The first ammunition mark is yellow, and the empty weapon slot is drawn.
    const D3DCOLOR bullet = At(p, 19, 58);
    EXPECT_GT(Channel(bullet, 16), 200) << std::hex << bullet;
    EXPECT_GT(Channel(bullet, 8), 150) << std::hex << bullet;
    EXPECT_NE(At(p, 98, 29) & 0xFFFFFF, 0u);
    // Hidden icons stay hidden: the middle of the screen shows nothing.
    EXPECT_EQ(At(p, 512, 450) & 0xFFFFFF, 0u);
}

TEST_F(DemoInterfacePixels, TheCountdownShowsOneFigureBetweenTheStripes) {
    CPInterface& stripes = Show("stripes");
    // As the countdown shows "3": that figure and the stripes, nothing else.
    for (const auto& element : stripes.GetElements()) {
        const std::string& name = element->GetName();
        element->SetVisible(name == "count3" || name.rfind("stripe_", 0) == 0);
    }
    stripes.RebuildBatch();
    const auto p = Draw();
    Keep(p, "demo_countdown.png");
    // Amber strokes of the figure inside its 128 x 128 square, black around them.
    int amber = 0;
    for (float y = 320; y < 448; y += 4)
        for (float x = 448; x < 576; x += 4) amber += IsAmber(At(p, x, y));
    EXPECT_GT(amber, 100);
    EXPECT_EQ(At(p, 300, 384) & 0xFFFFFF, 0u);
    // The checkered band below: black and white squares.
    bool white = false, black = false;
    for (float x = 0; x < 256; x += 8) {
        const D3DCOLOR c = At(p, x, 494);
        white = white || (Channel(c, 16) > 200 && Channel(c, 0) > 200);
        black = black || Channel(c, 16) < 40;
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(black);
}

// The demo's interface drawn at a window size a player chooses.
class DemoInterfacePixelsAt : public DemoInterfacePixels, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    void SetUp() override {
        W = GetParam().first;
        H = GetParam().second;
        DemoInterfacePixels::SetUp();
    }
};

std::string SizeName(const ::testing::TestParamInfo<std::pair<int, int>>& info) {
    return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
}

// The race's display at a window size a player chooses.
class RaceDisplayAt : public DemoInterfacePixelsAt {
protected:
    // The layout rectangle (1024 x 768 units) of a window of a layout of the game root.
    static std::vector<float> LayoutRect(const std::filesystem::path& root, const std::string& layout,
                                         const std::string& window) {
        std::ifstream in(root / "Data" / "Interface" / (layout + "1024.int"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(window + " ", 0) != 0) continue;
            std::string fields = line.substr(window.size() + 1);
            std::replace(fields.begin(), fields.end(), ',', ' ');
            std::istringstream numbers(fields);
            std::vector<float> rect(4, 0.0f);
            for (float& v : rect) numbers >> v;
            return rect;
        }
        return {};
    }
};

// The top-left corner's readouts (weapons, ammunition, equipment, life, cash, engine heat) as
// drawn over the black: every lit piece within a dozen layout units of the next belongs to the
// corner's block, which starts at the first lit pixel of the top rows. The block keeps within a
// quarter of the window's width and of its height, and it is as large, and where, the corner
// panel's layout says on a 1024 x 768 screen brought to the window's height: in proportion to
// the window at every size, in its middle 4:3 band on a wide one.
TEST_P(RaceDisplayAt, TheTopLeftPanelKeepsToAQuarterOfTheWindow) {
    Show("game_interface");
    Show("gamemenu");
    const auto p = Draw();
    Keep(p, "demo_race_display_" + std::to_string(W) + "x" + std::to_string(H) + ".png");
    const auto lit = [&](int x, int y) { return (p[static_cast<std::size_t>(y * W + x)] & 0xFFFFFF) != 0; };
    // Cells a dozen layout units square, lit when any of their pixels is.
    const int cell = std::max(2, static_cast<int>(12.0f * kScale));
    const int columns = (W + cell - 1) / cell, rows = (H + cell - 1) / cell;
    std::vector<char> litCell(static_cast<std::size_t>(columns * rows), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (lit(x, y)) litCell[static_cast<std::size_t>((y / cell) * columns + x / cell)] = 1;
    int start = -1;
    for (int r = 0; r < rows / 8 && start < 0; ++r)
        for (int c = 0; c < columns / 2; ++c)
            if (litCell[static_cast<std::size_t>(r * columns + c)]) {
                start = r * columns + c;
                break;
            }
    ASSERT_GE(start, 0) << "nothing drawn at the top left";
    // The cells joined to it, neighbours across corners included.
    std::vector<char> inBlock(litCell.size(), 0);
    std::vector<int> stack{start};
    while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        if (inBlock[static_cast<std::size_t>(at)] || !litCell[static_cast<std::size_t>(at)]) continue;
        inBlock[static_cast<std::size_t>(at)] = 1;
        const int r = at / columns, c = at % columns;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (r + dr >= 0 && r + dr < rows && c + dc >= 0 && c + dc < columns)
                    stack.push_back((r + dr) * columns + c + dc);
    }
    int x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (lit(x, y) && inBlock[static_cast<std::size_t>((y / cell) * columns + x / cell)]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    const int width = x1 - x0 + 1, height = y1 - y0 + 1;
    std::printf("%d x %d: the top-left block is %d x %d pixels at (%d, %d)\n", W, H, width, height, x0, y0);
    EXPECT_LE(width, W / 4);
    EXPECT_LE(height, H / 4);

    const std::vector<float> rect = LayoutRect(root->Path(), "gamemenu", "weapon_panel");
    ASSERT_EQ(rect.size(), 4u);
    const float scale = static_cast<float>(H) / 768.0f;
    const float offset = (static_cast<float>(W) - 1024.0f * scale) / 2.0f;
    EXPECT_NEAR(x0, rect[0] * scale + offset, 2.0f);
    EXPECT_NEAR(y0, rect[1] * scale, 2.0f);
    EXPECT_NEAR(width, rect[2] * scale, 2.0f);
    EXPECT_NEAR(height, rect[3] * scale, 2.0f);
}

// The menus' buttons at the window sizes a player chooses, alone over the black, all in one of
// their three looks (normal, under the pointer, pressed) at a time. A button covers the pixels
// whose centres lie inside its rectangle, a centre on its top or left edge included and one on its
// bottom or right edge not (the layouts' scale puts many edges on pixel centres: the main menu's
// third button at 640 x 480 has both). Each shows its own picture up to its edges, its rim all
// round in one colour, and nothing past them: the atlas's next picture (another look of the
// button, a neighbour's) never shows as a line beside it.
class MenuButtonsAt : public DemoInterfacePixelsAt {
protected:
    // What is wrong along a button's edges in the picture: the lines just outside must be black,
    // the outermost lines inside one colour that is not black. Empty when nothing is.
    std::string EdgeFaults(const std::vector<D3DCOLOR>& p, const CPButton& button) const {
        const SPVertex* quad = button.GetVertices();
        const int x0 = static_cast<int>(std::ceil(button.GetX())), y0 = static_cast<int>(std::ceil(button.GetY()));
        const int x1 = static_cast<int>(std::ceil(button.GetX() + quad[1].x));
        const int y1 = static_cast<int>(std::ceil(button.GetY() + quad[3].y));
        if (x0 < 1 || y0 < 1 || x1 >= W || y1 >= H || x1 - x0 < 2 || y1 - y0 < 2) return "off the window";
        const auto colour = [&](int x, int y) { return p[static_cast<std::size_t>(y * W + x)] & 0xFFFFFF; };
        const D3DCOLOR rim = colour(x0, y0);
        std::ostringstream faults;
        if (rim == 0) faults << "its top-left pixel is not drawn; ";
        const auto line = [&](const char* name, int x, int y, int dx, int dy, int n, bool inside) {
            int wrong = 0;
            for (int i = 0; i < n; ++i) {
                const D3DCOLOR c = colour(x + i * dx, y + i * dy);
                wrong += inside ? c != rim : c != 0;
            }
            if (wrong) faults << wrong << " pixels " << name << "; ";
        };
        line("over its top edge", x0, y0 - 1, 1, 0, x1 - x0, false);
        line("under its bottom edge", x0, y1, 1, 0, x1 - x0, false);
        line("left of its left edge", x0 - 1, y0, 0, 1, y1 - y0, false);
        line("right of its right edge", x1, y0, 0, 1, y1 - y0, false);
        line("of its top row off the rim", x0, y0, 1, 0, x1 - x0, true);
        line("of its bottom row off the rim", x0, y1 - 1, 1, 0, x1 - x0, true);
        line("of its left column off the rim", x0, y0, 0, 1, y1 - y0, true);
        line("of its right column off the rim", x1 - 1, y0, 0, 1, y1 - y0, true);
        return faults.str();
    }
};

TEST_P(MenuButtonsAt, EveryButtonShowsItsOwnPictureUpToItsEdgesAndNothingPastThem) {
    for (const char* layout : {"mainmenu", "options", "pause", "results", "saves"}) {
        SCOPED_TRACE(layout);
        CPInterface& ui = Show(layout);
        for (const auto& element : ui.GetElements())
            if (!dynamic_cast<CPButton*>(element.Get())) element->SetVisible(false);
        ASSERT_FALSE(ui.GetButtons().empty());
        for (const int look : {CPButton::Normal, CPButton::PointerOver, CPButton::Pressed}) {
            for (const auto& element : ui.GetButtons()) {
                auto* button = static_cast<CPButton*>(element.Get());
                if (look == CPButton::PointerOver) button->OnPointerEnter(0.0f, 0.0f);
                if (look == CPButton::Pressed) button->OnPress(0, 0.0f, 0.0f);
                ASSERT_EQ(button->GetState(), look) << button->GetName();
            }
            ui.RebuildBatch();
            const auto p = Draw();
            if (std::string(layout) == "mainmenu" && look == CPButton::PointerOver)
                Keep(p, "demo_menu_buttons_" + std::to_string(W) + "x" + std::to_string(H) + ".png");
            for (const auto& element : ui.GetButtons())
                EXPECT_EQ(EdgeFaults(p, static_cast<const CPButton&>(*element)), "")
                    << element->GetName() << " in look " << look;
        }
        interfaces.clear();
        IPMMObject::CollectGarbage();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, MenuButtonsAt,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(800, 600),
                                           std::make_pair(1024, 768), std::make_pair(1280, 720),
                                           std::make_pair(1920, 1080)),
                         SizeName);

INSTANTIATE_TEST_SUITE_P(WindowSizes, RaceDisplayAt,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(1280, 720),
                                           std::make_pair(1024, 768)),
                         SizeName);

} // namespace
