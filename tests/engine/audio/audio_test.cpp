/*
 * Checks playback at two levels: AudioSource components inside a stepped world, and AudioMixer
 * alone, judged by the samples it writes. The source tests play clips, advance the world in steps
 * of 1/30 s and then read back what the null backend recorded, looked up by clip name. Clip
 * lengths are therefore chosen to end on whole steps. The mixer tests need no world: they start
 * voices by number, mix into a buffer and compare it with values worked out by hand. Both levels
 * use the same ramp clips, whose sample values reveal the position being read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/null/null_audio_backend.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace ash::test {
namespace {

using Kind = AudioEvent::Kind;

// A mono clip of `seconds` at 1000 Hz whose samples are their own index / 1000.
std::shared_ptr<AudioClip> Ramp(const char* name, float seconds, int rate = 1000, int channels = 1) {
    // The frame count is cut to a whole number before it is multiplied by the channels, so the
    // buffer always holds complete frames.
    std::vector<float> pcm(static_cast<size_t>(seconds * rate) * channels);
    // Integer division gives all channels of a frame the same value: in stereo, samples 4 and 5
    // are both frame 2, or 0.002.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<float>(i / channels) / 1000.0f;
    auto c = std::make_shared<AudioClip>(std::move(pcm), channels, rate);
    c->SetName(name);
    return c;
}

// Gives each test a world with one silent source on the object "Speaker", and direct access to the
// backend that records its events.
class AudioSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        obj = world.CreateObject("Speaker");
        src = obj->AddComponent<AudioSource>();
        // Switched off before the first step, so the events a test reads come from its own calls.
        src->playOnAwake = false;
        null = AudioSystem::Current()->nullBackend();
        ASSERT_NE(null, nullptr);
        world.Step();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }
    // Keeps the recorded order, so a test can compare the whole sequence and notice extra events
    // too.
    std::vector<Kind> Kinds(const std::string& clip) const {
        std::vector<Kind> k;
        for (const AudioEvent& e : null->EventsOf(clip)) k.push_back(e.kind);
        return k;
    }

    // The raw pointers below refer to things that live within this world and are valid only as
    // long as it is.
    World world;
    SceneObject* obj = nullptr;
    AudioSource* src = nullptr;
    NullAudioBackend* null = nullptr;
};

TEST_F(AudioSourceTest, OnceOrLoopingAccordingToTheFlag) {
    src->SetClip(Ramp("Once", 1.0f));
    src->SetVolume(0.8f);
    src->Play();
    EXPECT_TRUE(src->isPlaying());
    // 29 steps are 0.967 s, just short of the 1 s clip; the next step completes it.
    Steps(29);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_NEAR(src->time(), 29 / 30.0f, 1e-4f);
    Steps(1);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_THAT(Kinds("Once"), ::testing::ElementsAre(Kind::Play, Kind::End));
    const auto ev = null->EventsOf("Once");
    EXPECT_NEAR(ev[1].time - ev[0].time, 1.0, 1e-6);
    EXPECT_FLOAT_EQ(ev[0].volume, 0.8f);
    EXPECT_EQ(ev[0].source, "Speaker");

    src->SetClip(Ramp("Loop", 0.5f));
    src->SetLoop(true);
    src->Play();
    Steps(45);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_NEAR(src->time(), 0.0f, 1e-4f);  // 1.5 s in: the third pass just began
    src->Stop();
    // Starting a new pass records nothing: three passes leave only the Play and the Stop.
    EXPECT_THAT(Kinds("Loop"), ::testing::ElementsAre(Kind::Play, Kind::Stop));
    EXPECT_TRUE(null->EventsOf("Loop")[0].loop);
}

TEST_F(AudioSourceTest, PauseHoldsThePositionAndDelayCountsAsPlaying) {
    src->SetClip(Ramp("Hit", 1.0f));
    src->Play();
    Steps(10);
    src->Pause();
    EXPECT_FALSE(src->isPlaying());
    // 30 steps would be enough to finish the clip if its position still moved during the pause.
    Steps(30);
    EXPECT_NEAR(src->time(), 10 / 30.0f, 1e-4f);
    src->UnPause();
    // The 20 steps here and the 10 before the pause add up to the clip's 30.
    Steps(20);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_THAT(Kinds("Hit"), ::testing::ElementsAre(Kind::Play, Kind::Pause, Kind::Resume, Kind::End));

    null->ClearEvents();
    // The source counts as playing at once, but the backend hears of it only when the delay is
    // over: 0.5 s is 15 steps, so there is nothing after 14 and a Play after one more.
    src->PlayDelayed(0.5f);
    EXPECT_TRUE(src->isPlaying());
    Steps(14);
    EXPECT_TRUE(null->EventsOf("Hit").empty());
    Steps(1);
    ASSERT_EQ(null->EventsOf("Hit").size(), 1u);
    EXPECT_EQ(null->EventsOf("Hit")[0].kind, Kind::Play);
    EXPECT_EQ(null->SoundingClips(), std::vector<std::string>{"Hit"});
}

TEST_F(AudioSourceTest, VolumeMuteOneShotsAndDisable) {
    src->SetClip(Ramp("Bgm", 10.0f));
    src->SetLoop(true);
    src->Play();
    const VoiceId v = null->VoiceOf("Bgm");
    src->SetVolume(0.5f);
    src->SetVolume(0.5f);  // unchanged: not recorded again
    src->SetMute(true);
    EXPECT_EQ(null->VoiceVolume(v), 0.0f);
    src->SetMute(false);
    EXPECT_EQ(null->VoiceVolume(v), 0.5f);
    // The three are the change to 0.5, the mute to 0 and the unmute back to 0.5.
    EXPECT_EQ(null->EventsOf(Kind::Volume).size(), 3u);
    src->SetVolume(7);  // clamped
    EXPECT_EQ(src->volume(), 1.0f);

    src->PlayOneShot(Ramp("Click", 0.1f), 0.5f);
    src->PlayOneShot(Ramp("Click", 0.1f), 0.5f);
    EXPECT_EQ(src->oneShotCount(), 2u);
    // The source's own volume is 1 after the clamp above, so the event shows just the 0.5 passed
    // with the one-shot.
    EXPECT_FLOAT_EQ(null->EventsOf("Click")[0].volume, 0.5f);
    EXPECT_TRUE(null->EventsOf("Click")[0].oneShot);
    // 0.1 s is exactly three steps, so both one-shots are over.
    Steps(3);
    EXPECT_EQ(src->oneShotCount(), 0u);
    EXPECT_TRUE(src->isPlaying());  // one-shots do not touch the main clip

    obj->SetActive(false);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_EQ(null->VoiceCount(), 0u);
    obj->SetActive(true);  // playOnAwake is off: stays silent
    EXPECT_FALSE(src->isPlaying());
    // Setting the flag starts nothing by itself; it takes effect when the object becomes active,
    // hence the switch off and on again.
    src->playOnAwake = true;
    obj->SetActive(false);
    obj->SetActive(true);
    EXPECT_TRUE(src->isPlaying());
}

TEST_F(AudioSourceTest, PlayingWithoutAClipOrDecodableDataDoesNothing) {
    LogCapture log;
    src->Play();
    EXPECT_FALSE(src->isPlaying());
    EXPECT_TRUE(log.Contains("has no clip"));

    // A backend that wants PCM refuses a clip that does not decode.
    class PcmBackend : public AudioBackend {
    public:
        const char* Name() const override { return "pcm"; }
        // This answer is what makes decoding a condition for playing; the null backend in the
        // other tests never needs samples from its clips.
        bool WantsPcm() const override { return true; }
        void Play(const VoiceStart&) override { ++plays; }
        void Stop(VoiceId, bool) override {}
        void Pause(VoiceId) override {}
        void Resume(VoiceId) override {}
        void SetParams(VoiceId, const VoiceParams&) override {}
        void Seek(VoiceId, double) override {}
        int plays = 0;
    };
    auto owned = std::make_unique<PcmBackend>();
    // Kept before ownership moves to the audio system, so the play counter can still be read.
    PcmBackend* b = owned.get();
    AudioSystem::Current()->SetBackend(std::move(owned));
    auto junk = std::make_shared<AudioClip>(std::string("not a sound file"));
    junk->SetName("Junk");
    src->SetClip(junk);
    src->Play();
    EXPECT_FALSE(src->isPlaying());
    // Zero calls show that the clip is refused before the backend is asked to play it.
    EXPECT_EQ(b->plays, 0);
    EXPECT_TRUE(log.Contains("cannot decode clip Junk"));
}

// ---- mixer -----------------------------------------------------------------------------------

std::vector<float> MixOnce(AudioMixer& m, int frames, int channels, int rate) {
    // Filled with 9, a value no test expects, so samples that Mix leaves untouched stand out.
    // Silence has to be written as zeros.
    std::vector<float> out(static_cast<size_t>(frames) * channels, 9.0f);
    m.Mix(out.data(), frames, channels, rate);
    return out;
}

TEST(AudioMixer, ResamplesByLinearInterpolationAndMapsChannels) {
    auto clip = Ramp("Ramp", 1.0f);  // 1000 Hz, sample i = i / 1000
    ASSERT_TRUE(clip->Decode());
    struct Case {
        const char* name;
        int rate, channels;
        float pitch;
        std::vector<float> expected;  // first frames, interleaved
    };
    // At twice the clip's rate each output frame advances half a clip frame: frame 1 reads
    // position 0.5, midway between 0 and 0.001, which gives 0.0005 in both channels. At pitch 2 it
    // advances two clip frames, so the values double.
    const Case cases[] = {
        {"same rate mono", 1000, 1, 1, {0.000f, 0.001f, 0.002f}},
        {"double rate stereo", 2000, 2, 1, {0.000f, 0.000f, 0.0005f, 0.0005f, 0.001f, 0.001f}},
        {"pitch 2 at the clip rate", 1000, 1, 2, {0.000f, 0.002f, 0.004f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioMixer m;
        m.Play(1, clip, 0, VoiceParams{1, c.pitch, 0, false});
        // The expected list is interleaved: six stereo values are three frames.
        const auto out = MixOnce(m, static_cast<int>(c.expected.size()) / c.channels, c.channels, c.rate);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << i;
    }
}

TEST(AudioMixer, VolumePanPauseEndAndLoop) {
    std::vector<float> ones(100, 1.0f);
    auto clip = std::make_shared<AudioClip>(std::move(ones), 1, 1000);
    AudioMixer m;
    m.Play(1, clip, 0, VoiceParams{0.5f, 1, 0.5f, false});
    auto out = MixOnce(m, 2, 2, 1000);
    // Volume 0.5 and pan 0.5 give 0.5 x (1 - 0.5) = 0.25 on the left, while the right keeps the
    // full 0.5.
    EXPECT_FLOAT_EQ(out[0], 0.25f);  // left side fades with the pan to the right
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    m.Pause(1);
    EXPECT_EQ(MixOnce(m, 2, 2, 1000), std::vector<float>(4, 0.0f));
    m.Resume(1);
    out = MixOnce(m, 200, 1, 1000);  // 98 frames left, then silence
    // Mono output is the mean of the two sides: (0.25 + 0.5) / 2 = 0.375.
    EXPECT_FLOAT_EQ(out[97], 0.375f);
    EXPECT_FLOAT_EQ(out[98], 0.0f);
    m.Collect();
    EXPECT_EQ(m.VoiceCount(), 0u);

    m.Play(2, clip, 0, VoiceParams{1, 1, 0, true});
    m.Play(3, clip, 0, VoiceParams{1, 1, 0, true});
    // 250 frames take the 100-frame clip into its third pass, so the last frame also shows that
    // looping works.
    out = MixOnce(m, 250, 1, 1000);
    EXPECT_FLOAT_EQ(out[249], 1.0f);  // two full voices clamp at 1
    m.Collect();
    EXPECT_EQ(m.VoiceCount(), 2u);
    m.Stop(2);
    m.Stop(3);
    EXPECT_EQ(m.VoiceCount(), 0u);
}

}  // namespace
}  // namespace ash::test
