// The demo's interface data: every layout loads through the interface loader with its script,
// picture, fonts and texts, and holds every element the head-up-display functions name; both
// fonts load and their metrics match the glyphs drawn in their pictures; the lamps' lens flare
// loads; the key bindings and settings the demo ships load with the demo's values; every message
// the race sends has a text.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "DemoRoot.h"
#include "Framework/PApplication.h"
#include "Framework/PMMObject.h"
#include "Framework/PSettings.h"
#include "Framework/PStringSplitter.h"
#include "Framework/PTextReader.h"
#include "Game/Interface/PFontManager.h"
#include "Game/Interface/PInterface.h"
#include "Game/Interface/PLensFlareInterface.h"
#include "Game/LuaHarness.h"
#include "Game/ScriptApi/ScriptApi.h"
#include "Input/NInput.h"
#include "Platform/Graphics/D3D9.h"
#include "Platform/Image/ImageDecode.h"
#include "Platform/Window/Keyboard.h"
#include "RecordingMaterialHost.h"
#include "Render/PEffectManager.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "Render/PTexture.h"
#include "Script/ScriptBinding.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Racers/PlayerParts.h"
#include "support/TestDevices.h"

namespace demotest {
namespace {

// Describes one layout: `name` is the stem of its file `Data/Interface/<name>1024.int`, `script`
// must equal that file's first line, and `picture` must equal the first comma field of its second
// line. `pointer` says whether the loaded interface has a pointer object, and `windows` says
// whether it has any elements.
struct LayoutInfo {
    const char* name;
    const char* script;
    const char* picture;
    bool pointer;
    bool windows;
};

// Every layout with the script it names (the screens' scripts read its elements by name).
const LayoutInfo kLayouts[] = {
    {"mainmenu", "menu_main", "ui_menu.tga", true, true},
    {"options", "menu_options", "ui_menu.tga", true, true},
    {"pause", "menu_pause", "ui_menu.tga", true, true},
    {"results", "menu_results", "ui_menu.tga", true, true},
    {"saves", "menu_saves", "ui_menu.tga", true, true},
    {"game_interface", "game_interface", "ui_hud.tga", false, true},
    {"gamemenu", "gamemenu", "ui_hud.tga", false, true},
    {"stripes", "stripes_new", "ui_hud.tga", false, true},
    {"helper", "helper", "ui_hud.tga", false, true},
    {"achievement", "new_achievement", "ui_hud.tga", false, true},
};

// Each name is looked up in the font manager and also read as the picture
// `Data/Textures/<name>.tga`.
const char* const kFonts[] = {"font_small", "font_big"};

// Appends 1 through `count` to the stem, so ("bullet", 3) gives bullet1, bullet2, bullet3; a count
// of zero or less gives an empty list.
std::vector<std::string> Numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
    return names;
}

// The material's textures by name, "(not loaded)" for one that did not load.
std::vector<std::string> LoadedTextures(const CPMaterial& material) {
    // One entry per slot of the block, in the block's order, so comparing the result with a vector
    // checks both the number of textures and their order.
    std::vector<std::string> names;
    const CPTextureBlock* block = material.GetTextureBlock();
    // A material without a texture block yields an empty list rather than failing.
    for (int i = 0; block && i < block->GetCount(); ++i) {
        const CPTexture* texture = block->GetTexture(i);
        names.push_back(texture && texture->GetBaseTexture() ? texture->GetName() : std::string("(not loaded)"));
    }
    return names;
}

// The lines of a layout as the loader reads them.
std::vector<std::string> LayoutLines(const std::string& text) {
    // The reader gets the text's bytes and length, so the lines match what the loader itself sees.
    CPTextReader reader(text.data(), static_cast<int>(text.size()));
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    return lines;
}

// Each test gets a 1024 by 768 screen, loaded strings, an open material host, and its own effect
// and font managers. TearDown releases these in reverse order.
class DemoInterface : public DemoRoot {
protected:
    // The base root is set up first, and the fixture stops at its first fatal failure so nothing
    // is built on a broken root.
    void SetUp() override {
        DemoRoot::SetUp();
        if (HasFatalFailure()) return;
        // Set before any layout loads, so the `1024.int` layouts and the screen bounds checked
        // below agree with the interface scale.
        UseScreen(1024, 768);
        // Strings are loaded here so that `GetText` lookups in every test find the demo's texts.
        store.Data().LoadStrings();
        host.Open();
        if (HasFatalFailure()) return;
        effects = new CPEffectManager();
        // The font manager loads every font once, before any layout that prints text is built.
        fonts = new CPFontManager();
        fonts->Load();
    }
    // The game root keeps a player's settings and bindings over rebuilds; these tests read the
    // ones the checkout ships.
    void UseShippedFile(const std::string& name) {
        // Overwrites whatever an earlier run left in the store, so the test reads the shipped file
        // and not a player's edited copy.
        fs::copy_file(fs::path(KX_CHECKOUT_DATA) / name, fs::path(store.Path()) / name,
                      fs::copy_options::overwrite_existing);
    }
    // Garbage is collected four times before the managers are deleted and three times after. The
    // host is closed only then, just before the base root goes.
    void TearDown() override {
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        delete fonts;
        delete effects;
        for (int i = 0; i < 3; ++i) IPMMObject::CollectGarbage();
        host.Close();
        DemoRoot::TearDown();
    }
    // Only globals change here: the screen size and the interface scale computed from it.
    static void UseScreen(int width, int height) {
        g_screenWidth = width;
        g_screenHeight = height;
        ComputeInterfaceScale(width, height);
    }

    // A failed load is only a non-fatal expectation naming the layout, so the interface is still
    // returned and later checks report each missing piece.
    CPSmartPtr<CPInterface> Load(const std::string& name) {
        CPSmartPtr<CPInterface> ui(new CPInterface());
        EXPECT_TRUE(ui->LoadLayout(name, 0)) << name;
        return ui;
    }

    // Every element of the layout under each name, or a failure naming the missing ones.
    void ExpectElements(const std::string& layout, const std::vector<std::string>& names) {
        // Each call loads a fresh interface, and each missing name gets its own failure prefixed
        // with the layout.
        CPSmartPtr<CPInterface> ui = Load(layout);
        for (const std::string& name : names) EXPECT_NE(ui->FindElement(name), nullptr) << layout << ": " << name;
    }

    // Opened in SetUp before the managers are created and closed in TearDown after they are
    // deleted.
    RecordingMaterialHost host;
    // Raw pointers owned by the fixture, created in SetUp and deleted in TearDown.
    CPEffectManager* effects = nullptr;
    CPFontManager* fonts = nullptr;
};

// Checks each layout's file header, its batch material, the placement of each element, the fonts
// of its texts, and each text key its file names.
TEST_F(DemoInterface, EveryLayoutLoadsWithItsPictureFontsAndTexts) {
    for (const LayoutInfo& info : kLayouts) {
        SCOPED_TRACE(info.name);
        // For example, the main menu is read from `Data/Interface/mainmenu1024.int`.
        const std::string text = ReadThroughFileLayer(std::string("Data/Interface/") + info.name + "1024.int");
        ASSERT_FALSE(text.empty());
        const std::vector<std::string> lines = LayoutLines(text);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], info.script);
        // If the second line has no comma, `find` returns npos and the whole line is compared with
        // the picture.
        EXPECT_EQ(lines[1].substr(0, lines[1].find(',')), info.picture);
        EXPECT_FALSE(ReadThroughFileLayer(std::string("Data/Textures/") + info.picture).empty());

        CPSmartPtr<CPInterface> ui = Load(info.name);
        // Every entry of the table has `windows` true, so this requires at least one element in
        // each layout.
        EXPECT_EQ(!ui->GetElements().empty(), info.windows);
        EXPECT_EQ(ui->GetPointerObject().Get() != nullptr, info.pointer);
        // The batch material is the layout's picture on the interface effect, never a fallback.
        CPMaterial* material = ui->GetBatch()->GetMaterial().Get();
        ASSERT_NE(material, nullptr);
        EXPECT_NE(material->GetClassName().find("interface.fx"), std::string::npos) << material->GetClassName();
        // Exactly one texture, and it is the layout's own picture, loaded.
        EXPECT_EQ(LoadedTextures(*material), std::vector<std::string>{info.picture});

        std::set<std::string> names;
        for (const auto& element : ui->GetElements()) {
            SCOPED_TRACE(element->GetName());
            // `insert` reports false for a name already seen, which flags a duplicate.
            EXPECT_TRUE(names.insert(element->GetName()).second) << "two elements of one name";
            // Cut from inside the atlas and placed on the screen (health bars wait off it, hidden).
            for (int i = 0; i < 4; ++i) {
                const SPVertex& v = element->GetVertices()[i];
                EXPECT_GE(v.tu, 0.0f);
                EXPECT_LE(v.tu, 1.0f);
                EXPECT_GE(v.tv, 0.0f);
                EXPECT_LE(v.tv, 1.0f);
            }
            // A button's size is its pictures' quad.
            const SPVertex* quad = element->GetVertices();
            // Width runs from corner 0 to corner 1 and height from corner 0 to corner 3, which
            // relies on the loader's corner order.
            const float width = quad[1].x - quad[0].x, height = quad[3].y - quad[0].y;
            EXPECT_GT(width, 0.0f);
            EXPECT_GT(height, 0.0f);
            // Hidden elements are exempt from the screen bounds, which lets health bars wait off
            // screen.
            if (element->IsVisible()) {
                // The 0.5 allows for rounding at the left and top edges: an x of -0.4 passes and
                // -0.6 fails. The right and bottom edges have no such allowance.
                EXPECT_GE(element->GetX() + 0.5f, 0.0f);
                EXPECT_GE(element->GetY() + 0.5f, 0.0f);
                EXPECT_LE(element->GetX() + width, 1024.0f);
                EXPECT_LE(element->GetY() + height, 768.0f);
            }
        }
        // Each text of the layout must print with a font the manager has loaded.
        for (const auto& [name, entry] : ui->GetTexts()) {
            EXPECT_NE(fonts->GetLoadedFont(entry->font), nullptr) << name << " prints with " << entry->font;
        }

        // Every text key of the layout has a text, so the text prints.
        for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
            if (lines[i] != "text") continue;
            // The description is a name and a comma list: "title a,b,c,key" splits into the name
            // "title" and the fields a, b, c, key, and the fourth field is the text key.
            const std::vector<std::string> parts = SplitTokens(lines[i + 1], " ", true);
            ASSERT_EQ(parts.size(), 2u) << lines[i + 1];
            const std::vector<std::string> fields = SplitTokens(parts[1], ",", true);
            // A text with fewer than four fields, or an empty fourth field, has no key to look up
            // and is skipped.
            if (fields.size() < 4 || fields[3].empty()) continue;
            EXPECT_FALSE(store.Data().GetText(fields[3]).empty()) << fields[3];
            const SPTextEntry* entry = ui->FindText(parts[0]);
            ASSERT_NE(entry, nullptr) << parts[0];
            // The text's render object must hold printed vertices, which shows the key's text was
            // actually drawn.
            const auto& printed = entry->object->GetRenderObject()->ModelVertices();
            EXPECT_FALSE(printed.empty()) << parts[0];
            // And it fits on the screen.
            for (const SPVertex& v : printed) {
                // Only the right and bottom limits are checked for printed text.
                EXPECT_LE(v.x, 1024.0f) << parts[0];
                EXPECT_LE(v.y, 768.0f) << parts[0];
            }
        }
    }
}

// The set comparison fails on missing buttons and on extra ones; two buttons of one name collapse
// into one entry.
TEST_F(DemoInterface, TheMenusHaveTheirButtons) {
    struct Case {
        const char* layout;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"mainmenu", {"race", "car", "level", "options", "load", "save", "quit"}},
        {"options", {"sound_down", "sound_up", "music_down", "music_up", "next_action", "assign", "back"}},
        {"pause", {"resume", "options", "leave"}},
        {"results", {"menu"}},
        {"saves", {"slot1", "slot2", "slot3", "back"}},
    };
    for (const Case& c : cases) {
        // A fresh interface per menu, so no state carries from one case to the next.
        CPSmartPtr<CPInterface> ui = Load(c.layout);
        std::set<std::string> buttons;
        for (const auto& button : ui->GetButtons()) buttons.insert(button->GetName());
        EXPECT_EQ(buttons, std::set<std::string>(c.buttons.begin(), c.buttons.end())) << c.layout;
    }
}

// The panel list starts with 17 bullets, 12 overheat marks, and 12 weapons each with an `_off`
// twin, then the fixed names, then every catalog entry.
TEST_F(DemoInterface, TheHeadUpDisplayHoldsEveryElementItsFunctionsName) {
    // UpdateTime, UpdateScore, InitGameInterface and UpdateGameInterface all work on the race
    // panel.
    std::vector<std::string> panel = Numbered("bullet", 17);
    for (const std::string& name : Numbered("overheat", 12)) panel.push_back(name);
    for (const char* weapon : {"lgun", "lgun2x", "gauss", "shotgun", "mgun", "mgun2x", "hmgun", "rlauncher",
                               "ssrlauncher", "plasma", "firethrower", "autoshotgun"}) {
        panel.push_back(weapon);
        panel.push_back(std::string(weapon) + "_off");
    }
    for (const char* name :
         {"contact",  "emcontact", "timer",   "nocontact",     "emnocontact",  "cassette",    "no_mina",
          "mines",    "slot1",     "slot2",   "slot3",         "nosuper1",     "nosuper2",    "nosuper3",
          "super1",   "super2",    "super3",  "krest",         "steel",        "steelfibre",  "titan",
          "energy",   "engine1",   "engine2", "engine3",       "analyzer",     "repair",      "laser",
          "bullets",  "firerate",  "damage",  "regeneration",  "analyzer2",    "repair2",     "laser2",
          "bullets2", "firerate2", "damage2", "regeneration2", "noequipment1", "noequipment2"})
        panel.push_back(name);
    // The demo's own catalog: every weapon, mine, armour and engine a car can carry, and every
    // equipment in either slot, has its icon.
    CPGameData& data = store.Data();
    // The catalogs must be loaded before the loops below read their items.
    ASSERT_TRUE(data.LoadCatalogs());
    // Names already in the fixed list are simply checked twice; duplicates do no harm.
    for (const auto& [name, item] : data.weaponCatalog.items) {
        panel.push_back(name);
        panel.push_back(name + "_off");
    }
    for (const auto& [name, item] : data.mineCatalog.items) panel.push_back(name);
    for (const auto& [name, item] : data.armorCatalog.items) panel.push_back(name);
    for (const auto& [name, item] : data.engineCatalog.items) panel.push_back(name);
    for (const auto& [name, item] : data.equipmentCatalog.items) {
        panel.push_back(name);
        // An equipment item has one icon per slot: its own name for the first slot and its name
        // with "2" for the second.
        panel.push_back(name + "2");
    }
    // ExpectElements loads its own instance, so the panel is loaded again below for the texts and
    // sizes.
    ExpectElements("gamemenu", panel);
    CPSmartPtr<CPInterface> ui = Load("gamemenu");
    for (const char* text : {"life", "mines", "time", "kills", "score"}) EXPECT_NE(ui->FindText(text), nullptr) << text;
    // The weapon icons are moved onto the slots: they have the slots' size.
    const CPWindow* slot = ui->FindElement("slot1");
    ASSERT_NE(slot, nullptr);
    // Every catalog weapon, not only those in the fixed list, must match slot1's width and height.
    for (const auto& [name, item] : data.weaponCatalog.items) {
        const CPWindow* icon = ui->FindElement(name);
        ASSERT_NE(icon, nullptr) << name;
        EXPECT_FLOAT_EQ(icon->GetWidth(), slot->GetWidth()) << name;
        EXPECT_FLOAT_EQ(icon->GetHeight(), slot->GetHeight()) << name;
    }
}

// Runs the script functions on the demo layouts with a known car and race state, then checks which
// elements are visible and what the texts say.
TEST_F(DemoInterface, TheHudFunctionsShowADemoCarOnTheDemoLayouts) {
    auto lua = std::make_unique<kxtest::LuaHarness>(
        [](Script::ScriptFunctionTables& tables) { ScriptApi::InstallScriptApi(tables); });
    lua->Run("panel = CreateInterface('gamemenu', 0) readouts = CreateInterface('game_interface', 0)");
    // `CreateInterface` adds to the live list, so the two interfaces made last are at its end in
    // creation order. The name checks below confirm this reading.
    CPInterface* readouts = CPInterface::LiveInterfaces().back();
    CPInterface* panel = CPInterface::LiveInterfaces()[CPInterface::LiveInterfaces().size() - 2];
    ASSERT_EQ(panel->GetName(), "gamemenu");
    ASSERT_EQ(readouts->GetName(), "game_interface");
    // The racer is both the human racer and the player. The smart pointer keeps it alive, while
    // the level is a raw pointer deleted at the end.
    auto* level = new CPLevel();
    CPSmartPtr<CPPlayer> racer(new CPPlayer());
    CPLevelParts::Racers(level).humanRacer = racer;
    CPLevelParts::Racers(level).player = racer.Get();

    // A car of the demo's shop: two machine guns, a radar, the street engine, light plates.
    SPCarSettings& car = store.Data().realCar;
    // The third weapon slot is left empty, as is the second equipment slot.
    car.weapons = {"mgun", "mgun", ""};
    car.equipment = {"radar", ""};
    car.engine = "v6_street";
    car.armor = "light_plates";
    CPPlayerParts::Weapons(racer).weaponSlot = 0;
    // With half ammunition, the test expects 9 of the 17 bullets shown (half of 17 is 8.5):
    // bullet9 visible and bullet10 hidden.
    CPPlayerParts::Weapons(racer).ammo[0] = 0.5f;
    CPPlayerParts::Condition(racer).health = 75.0f;
    // A quarter of the 12 overheat marks is 3, so overheat1 to overheat3 are expected visible.
    CPPlayerParts::Driving(racer).engineTemperature = 0.25f;
    // 95 seconds left is expected to print as "01:35".
    CPLevelParts::Clock(level).timeLeft = 95.0f;
    // `InitGameInterface` runs before the updates, which then read the racer and level set up
    // above.
    lua->Run("InitGameInterface(panel) UpdateGameInterface(panel) UpdateTime(panel) UpdateScore(panel, 42)");

    // Collects the names of the visible elements only.
    const auto shown = [](CPInterface* ui) {
        std::set<std::string> names;
        for (const auto& element : ui->GetElements())
            if (element->IsVisible()) names.insert(element->GetName());
        return names;
    };
    const std::set<std::string> panelShown = shown(panel);
    // The race texts are a layout of their own, apart from the panel.
    EXPECT_EQ(shown(readouts).count("overheat1"), 0u);
    // With the slots filled, the fitted items' icons show. The empty third slot shows, as do the
    // second equipment slot's placeholder and the marks for no mines.
    for (const char* name : {"light_plates", "v6_street", "radar", "noequipment2", "mgun", "mgun_off", "slot3",
                             "no_mina", "nosuper1", "nosuper2", "nosuper3", "bullet9"})
        EXPECT_EQ(panelShown.count(name), 1u) << name;
    // Icons cover slot1 and slot2, and radar2 stays hidden because the radar is in the first
    // equipment slot.
    for (const char* name : {"krest", "noequipment1", "slot1", "slot2", "bullet10", "mines", "super1", "radar2"})
        EXPECT_EQ(panelShown.count(name), 0u) << name;
    // The weapon icons stand on their slots.
    EXPECT_FLOAT_EQ(panel->FindElement("mgun")->GetX(), panel->FindElement("slot1")->GetX());
    EXPECT_FLOAT_EQ(panel->FindElement("mgun_off")->GetX(), panel->FindElement("slot2")->GetX());
    // Health 75 prints as three zero-padded digits, and the mine count prints as two zeros.
    EXPECT_EQ(panel->FindText("life")->text, "075");
    EXPECT_EQ(panel->FindText("mines")->text, "00");

    for (int i = 1; i <= 12; ++i) EXPECT_EQ(panelShown.count("overheat" + std::to_string(i)), i <= 3 ? 1u : 0u) << i;
    EXPECT_EQ(panel->FindText("time")->text, "01:35");
    // A score of 42 prints as five zero-padded digits.
    EXPECT_EQ(panel->FindText("score")->text, "00042");
    EXPECT_FALSE(panel->FindText("time")->object->GetRenderObject()->ModelVertices().empty());

    // The harness is destroyed before the level it saw. Each live interface then gives back its
    // script references until none is left to give.
    lua.reset();
    delete level;
    for (CPInterface* ui : CPInterface::LiveInterfaces())
        while (Script::GiveBackScriptReference(ui)) {}
}

// For each screen, checks the elements and texts its script looks up by name.
TEST_F(DemoInterface, TheScreensHoldWhatTheirScriptsName) {
    struct Case {
        const char* layout;
        std::vector<std::string> elements;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"mainmenu", {}, {"car", "level", "message"}},
        {"options", {}, {"sound", "music", "action", "key"}},
        {"results", {}, {"place", "time", "lap", "best", "reason"}},
        {"saves", {}, {"slot1_text", "slot2_text", "slot3_text", "message"}},
        {"pause", {"dim"}, {}},
        {"game_interface",
         {"map_cp1", "map_cp2", "map_cp3", "map_cp4", "map_ai1", "map_ai2", "map_ai3", "map_ai4", "map_self",
          "message_panel", "bonus_panel", "wrong_way_panel"},
         {"message", "bonus", "wrong_way", "speed", "place", "round", "health"}},
        {"gamemenu", {"overheat_warning"}, {"money"}},
        {"stripes", {"count3", "count2", "count1", "count_go", "stripe_top", "stripe_bottom"}, {}},
        {"helper", {"hint_panel"}, {"hint"}},
        {"achievement", {"achievement_panel"}, {"achievement"}},
    };
    for (const Case& c : cases) {
        // Layouts with an empty `elements` list, or an empty `texts` list, check only the other
        // list.
        CPSmartPtr<CPInterface> ui = Load(c.layout);
        for (const std::string& name : c.elements)
            EXPECT_NE(ui->FindElement(name), nullptr) << c.layout << ": " << name;
        for (const std::string& name : c.texts) EXPECT_NE(ui->FindText(name), nullptr) << c.layout << ": " << name;
    }
}

// Checks both fonts' metrics against the alpha channel of their pictures, then checks the width
// that printing reports.
TEST_F(DemoInterface, BothFontsLoadAndTheirMetricsMatchTheirPictures) {
    for (const char* name : kFonts) {
        SCOPED_TRACE(name);
        const SPFont* font = fonts->GetLoadedFont(name);
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->material.Get(), nullptr);
        // Zero tracking makes the printed width below exactly the sum of the advances.
        EXPECT_FLOAT_EQ(font->tracking, 0.0f);
        EXPECT_GT(font->cellHeight, 0.0f);

        const std::string file = ReadThroughFileLayer(std::string("Data/Textures/") + name + ".tga");
        Platform::Image picture;
        std::string error;
        ASSERT_TRUE(Platform::DecodeImage(file.data(), file.size(), Platform::ImageLoadOptions{}, picture, error))
            << error;
        // The first face's first level is read as 4 bytes a pixel with alpha at offset 3. In a
        // picture 8 pixels wide, pixel (2, 1) has its alpha at (1 * 8 + 2) * 4 + 3 = 43.
        const auto& level = picture.faces.at(0).at(0);
        const int w = static_cast<int>(level.width), h = static_cast<int>(level.height);
        const auto alpha = [&](int x, int y) {
            return level
                .data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 +
                      3];
        };

        // Space draws nothing and is left out of the glyph loop, but it must still move the pen.
        EXPECT_GT(font->advances[static_cast<unsigned char>(' ')], 0.0f);
        // Codes 33 to 126 are printable ASCII, without space.
        for (int code = 33; code <= 126; ++code) {
            SCOPED_TRACE(static_cast<char>(code));
            const SPGlyph& glyph = font->glyphs[code];
            ASSERT_GT(font->advances[code], 0.0f);
            ASSERT_GE(glyph.left, 0.0f);
            ASSERT_LE(glyph.right, 1.0f);
            ASSERT_LE(glyph.bottom, 1.0f);
            // Glyph edges are fractions of the picture, rounded to pixels: a left of 0.25 on a
            // picture 256 wide is column 64.
            const int left = static_cast<int>(std::lround(glyph.left * w));
            const int right = static_cast<int>(std::lround(glyph.right * w));
            const int top = static_cast<int>(std::lround(glyph.top * h));
            const int bottom = static_cast<int>(std::lround(glyph.bottom * h));
            // Its picture lies inside its rectangle: opaque white strokes within, and nothing of
            // it in the rest of its cell, which the next glyph's quad never shows.
            int opaque = 0, outside = 0;
            // The cell is taken as square, so it ends `cellHeight` pixels after the glyph's left
            // edge. The loop below also stops at the picture's width.
            const int cellRight = left + static_cast<int>(std::lround(font->cellHeight));
            // Within the glyph's rows, any fully opaque pixel counts toward `opaque`, and any
            // pixel with nonzero alpha between the glyph's right edge and the cell's end counts
            // toward `outside`.
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) opaque += alpha(x, y) == 255;
                for (int x = right; x < std::min(cellRight, w); ++x) outside += alpha(x, y) != 0;
            }
            EXPECT_GT(opaque, 0);
            EXPECT_EQ(outside, 0);
        }

        // Printing advances the pen by the glyph widths, one quad a character.
        CPRenderObject mesh;
        float width = 0.0f;
        // Printing starts at the origin and reports the pen's total advance through `width`.
        fonts->PrintIntoMesh(mesh, 0.0f, 0.0f, name, "Lap 2/2", &width);
        // "Lap 2/2" has 7 characters, the space included, and each gets a quad of 4 vertices: 28
        // in all.
        EXPECT_EQ(mesh.ModelVertices().size(), 7u * 4u);
        float expected = 0.0f;
        for (char c : std::string("Lap 2/2")) expected += font->advances[static_cast<unsigned char>(c)];
        EXPECT_FLOAT_EQ(width, expected);
    }
}

// Checks that the flare named by the lamp mesh loads with its pieces, its picture, and the lens
// flare effect.
TEST_F(DemoInterface, TheLampsFlareLoads) {
    // The name the level's lamps give their flare.
    const std::string lamp = ReadThroughFileLayer("Data/Meshes/lamp.rdf");
    // The lamp mesh must still name `lampflare`, or loading it below would not test what the lamps
    // use.
    ASSERT_NE(lamp.find("lampflare"), std::string::npos);

    CPSmartPtr<CPLensFlareInterface> flare(new CPLensFlareInterface());
    // Loaded with 1, where the screen layouts above load with 0.
    ASSERT_TRUE(flare->LoadLayout("lampflare", 1));
    const std::vector<SPFlare>& flares = flare->GetFlares();
    // At least three pieces; only the first piece's texture is checked against the file layer.
    ASSERT_GE(flares.size(), 3u);
    EXPECT_FALSE(ReadThroughFileLayer("Data/Textures/" + flares[0].texture).empty());
    // One element per flare piece.
    EXPECT_EQ(flare->GetElements().size(), flares.size());
    // Every piece is cut from inside the picture and carries a colour.
    for (const auto& element : flare->GetElements()) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(element->GetVertices()[i].tu, 0.0f);
            // The 1e-5 allows for float rounding just above 1.
            EXPECT_LE(element->GetVertices()[i].tu, 1.0f + 1e-5f);
            EXPECT_GE(element->GetVertices()[i].tv, 0.0f);
            EXPECT_LE(element->GetVertices()[i].tv, 1.0f + 1e-5f);
        }
        // The low 24 bits must not all be zero, so a colour with only its top byte set fails.
        EXPECT_NE(element->GetColour() & 0x00ffffffu, 0u);
        EXPECT_GT(element->GetWidth(), 0.0f);
    }
    CPMaterial* material = flare->GetBatch()->GetMaterial().Get();
    ASSERT_NE(material, nullptr);
    EXPECT_NE(material->GetClassName().find("lensflare.fx"), std::string::npos) << material->GetClassName();
    // Two textures in this order: the first piece's picture, then `window.tga`.
    EXPECT_EQ(LoadedTextures(*material), (std::vector<std::string>{flares[0].texture, "window.tga"}));
}

TEST_F(DemoInterface, TheKeyBindingsBindEveryActionToItsOwnKey) {
    // The shipped bindings are copied into place before `LoadActions` reads them; a negative
    // result means the load failed.
    UseShippedFile("Actions.cfg");
    CNInput input;
    ASSERT_GE(input.LoadActions("Actions.cfg"), 0);
    struct Case {
        const char* action;
        int key;
    };
    const Case cases[] = {
        {"exit", DIK_ESCAPE},   {"accelerate", DIK_UP}, {"brake", DIK_DOWN},    {"left", DIK_LEFT},
        {"right", DIK_RIGHT},   {"nitro", DIK_SPACE},   {"fire", DIK_LCONTROL}, {"next_weapon", DIK_E},
        {"prev_weapon", DIK_Q}, {"camera", DIK_C},      {"pause", DIK_P},
    };
    // The set keeps distinct keys, so its size equaling the case count proves no two actions share
    // a key.
    std::set<int> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const CNActionBinding* binding = input.FindAction(c.action);
        ASSERT_NE(binding, nullptr);
        EXPECT_TRUE(binding->assigned);
        EXPECT_FALSE(binding->keyIsNumber);
        EXPECT_EQ(binding->code, c.key);
        // The key table sends the action's name with "key_action".
        EXPECT_EQ(input.GetKeyBinding(c.key).secondText, c.action);
        // The options page shows the second text through the text table.
        EXPECT_FALSE(store.Data().GetText(binding->secondText).empty()) << binding->secondText;
        keys.insert(binding->code);
    }
    EXPECT_EQ(keys.size(), std::size(cases));
    // The action order must hold exactly these eleven actions, none extra.
    EXPECT_EQ(input.GetActionOrder().size(), std::size(cases));
}

TEST_F(DemoInterface, TheSettingsLoadWithTheDemoValues) {
    // The shipped file is copied in and the globals are reset, so the values checked come from
    // this file and not from an earlier test.
    UseShippedFile("config.cfg");
    ResetSettingsToDefaults();
    {
        CPSettings settings;
        std::string error;
        ASSERT_TRUE(settings.Load("config.cfg", &error)) << error;
        struct Case {
            const char* key;
            int value;
            int actual;
        };
        // The array is built after `Load`, so each `actual` is the global as the file set it.
        const Case cases[] = {
            {"weight_div", 1, g_weight_div},
            {"fullScreen", 0, g_fullScreen},
            {"screenWidth", 1024, g_screenWidth},
            {"screenHeight", 768, g_screenHeight},
            {"screenBPP", 32, g_screenBPP},
            {"dust", 1, g_dust},
            {"psystems", 25, g_psystems},
            {"rolling", 1, g_rolling},
            {"shadows", 1, g_shadows},
            {"lensflare", 1, g_lensflare},
            {"weather", 1, g_weather},
            {"bloom", 1, g_bloom},
            {"blur", 1, g_blur},
            {"distance", 400, g_distance},
            {"quadlevels", 0, g_quadlevels},
            {"static", 0, g_static},
        };
        for (const Case& c : cases) EXPECT_EQ(c.actual, c.value) << c.key;
        EXPECT_FLOAT_EQ(g_plane, 1.0f);
        // Every key of the registry is in the file, so a first run writes back what it read.
        const std::string text = ReadWhole(fs::path(store.Path()) / "config.cfg");
        for (const auto& [key, binder] : settings.Map()) EXPECT_NE(text.find(key + " = "), std::string::npos) << key;
    }
    // Collected after the settings object has gone out of scope.
    IPMMObject::CollectGarbage();
}

// The keys the race world sends as messages ("show_message", "place", and the first field of
// "checkpoint"), read from its sources so a new message cannot go out without a text.
std::set<std::string> SentMessageKeys() {
    std::set<std::string> keys;
    const fs::path world = fs::path(KX_CHECKOUT_DATA).parent_path() / "src" / "World";
    // Takes the key up to the next quote or comma: the source text `"game_interface",
    // "checkpoint", "checkpoint!,%d"` yields `checkpoint!`.
    const std::regex sent(R"re("game_interface",\s*"(show_message|place|checkpoint)",\s*"([^",]+)[",])re");
    // A conditional send such as `"show_message", cond ? "a" : "b"` yields both a and b. Matching
    // `[^;]*` keeps the match within one statement.
    const std::regex choice(R"re("(show_message|place)",\s*[^;]*\?\s*"([^"]+)"\s*:\s*"([^"]+)")re");
    // Messages formatted with a number after them ("checkpoint!,%d").
    const std::regex formatted(R"re("([A-Za-z0-9_]+!),%d")re");
    for (const auto& entry : fs::recursive_directory_iterator(world)) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string source = ReadWhole(entry.path());
        for (std::sregex_iterator it(source.begin(), source.end(), sent), end; it != end; ++it) keys.insert((*it)[2]);
        for (std::sregex_iterator it(source.begin(), source.end(), formatted), end; it != end; ++it)
            keys.insert((*it)[1]);
        for (std::sregex_iterator it(source.begin(), source.end(), choice), end; it != end; ++it) {
            keys.insert((*it)[2]);
            keys.insert((*it)[3]);
        }
    }
    return keys;
}

// Checks that every message the race sends, a list of other fixed keys, and every crate's shot
// name each have a text.
TEST_F(DemoInterface, EveryMessageTheRaceSendsHasAText) {
    const std::set<std::string> sent = SentMessageKeys();
    // These keys guard the regular expressions: if one is no longer matched, the scan has lost
    // track of the sources and the check below proves less.
    for (const char* known : {"krug_proiden!", "posledniy_krug!", "lost!", "finish!", "checkpoint!", "timeout!",
                              "takedown1", "takedown2", "respawnminus", "1st", "2nd", "3rd", "proigrish!"})
        EXPECT_EQ(sent.count(known), 1u) << known << " is no longer found in the race's sources";
    CPGameData& data = store.Data();
    for (const std::string& key : sent) EXPECT_FALSE(data.GetText(key).empty()) << key;
    for (const char* key :
         {"bonus_time", "hint4", "hint6", "hint10", "press_key", "ach_firstplace", "ach_win_wo_respawn", "wrong_way"})
        EXPECT_FALSE(data.GetText(key).empty()) << key;
    // A crate taken is told by its shot's name (the start's nitro at GO among them): each has a
    // text, or its panel would show empty.
    int crates = 0;
    // Each line of `Data/shots.dat` is a name, a semicolon, and its description.
    std::istringstream shots(ReadThroughFileLayer("Data/shots.dat"));
    for (std::string line; std::getline(shots, line);) {
        const std::size_t semicolon = line.find(';');
        // Lines starting with `//`, and lines without a semicolon, are skipped.
        if (line.rfind("//", 0) == 0 || semicolon == std::string::npos) continue;
        // Only descriptions beginning with `bonus:` right after the semicolon are crates. For
        // `x;bonus:...`, the text of x must exist.
        if (line.compare(semicolon + 1, 6, "bonus:") != 0) continue;
        ++crates;
        EXPECT_FALSE(data.GetText(line.substr(0, semicolon)).empty()) << line;
    }
    // At least four crates must be found, so an empty or unreadable file fails instead of passing
    // with no checks.
    EXPECT_GE(crates, 4);
}

} // namespace
} // namespace demotest
