#pragma once
// A game window under SDL's headless "offscreen" video driver, with its message source and
// keyboard, emptied of whatever the driver reported on creation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Window/Window.h"

namespace kxtest {

class OffscreenWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string error;
        if (!Platform::InitVideo(&error)) GTEST_SKIP() << "no SDL video: " << error;
        window = Platform::CreateGameWindow("Korvaxa", 160, 120, true, true, &error);
        ASSERT_NE(window, nullptr) << error;
        source = std::make_unique<Platform::SdlMessageSource>(window, &keyboard);
        keyboard.Acquire();
        Drain();
    }
    void TearDown() override {
        source.reset();
        if (window) Platform::DestroyGameWindow(window);
    }
    std::vector<Platform::MSG> Drain() {
        std::vector<Platform::MSG> out;
        Platform::MSG m;
        while (source->PeekMessage(m)) out.push_back(m);
        return out;
    }

    Platform::HWND window = nullptr;
    Platform::SdlKeyboard keyboard;
    std::unique_ptr<Platform::SdlMessageSource> source;
};

} // namespace kxtest
