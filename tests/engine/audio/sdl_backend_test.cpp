// The SDL2 backend on SDL's "dummy" output driver: real SDL device handling and callbacks, no
// sound card needed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/audio/sdl/sdl_audio_backend.h"

namespace {

TEST(SdlAudioBackend, MixesVoicesOnTheDeviceThreadUntilTheyEnd) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ash::SdlAudioBackend backend;
    std::string error;
    ASSERT_TRUE(backend.Open(&error, 22050)) << error;
    EXPECT_GT(backend.sampleRate(), 0);
    EXPECT_GT(backend.channels(), 0);

    auto clip = std::make_shared<ash::AudioClip>(std::vector<float>(2205, 0.25f), 1, 22050);  // 0.1 s
    clip->SetName("Beep");
    ASSERT_TRUE(clip->Decode());
    ash::VoiceStart start;
    start.voice = 7;
    start.clip = clip;
    start.sourceName = "Speaker";
    backend.Play(start);
    EXPECT_EQ(backend.mixer().VoiceCount(), 1u);

    // The device thread plays the clip to its end; the main thread then collects it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (backend.mixer().VoiceCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        backend.Update();
    }
    EXPECT_EQ(backend.mixer().VoiceCount(), 0u);

    backend.Close();
    EXPECT_FALSE(backend.isOpen());
    backend.Close();  // safe to repeat
}

}  // namespace
