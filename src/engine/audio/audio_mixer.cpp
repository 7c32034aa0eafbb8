/*
 * Keeps a list of voices and sums them into the output buffer on request. Play adds a voice, the
 * other commands look it up by id and ignore unknown ids, and Mix advances positions. A voice that
 * runs out is marked ended in Mix and stays listed until Collect or Stop removes it. Mix holds the
 * mutex for its whole pass over the voices, so commands wait for it.
 */
#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/audio_clip.h"

namespace ash {

// The caller must hold mutex_, and the pointer is good only until the list changes or the lock is
// released.
AudioMixer::Voice* AudioMixer::FindLocked(VoiceId id) {
    for (Voice& v : voices_)
        if (v.id == id) return &v;
    return nullptr;
}

void AudioMixer::Play(VoiceId voice, std::shared_ptr<AudioClip> clip, double offsetSeconds, const VoiceParams& params) {
    if (!clip) return;
    Voice v;
    v.id = voice;
    v.params = params;
    if (clip->decoded() && clip->channels() > 0 && clip->frequency() > 0) {
        // Points into the clip's own buffer, which v.clip keeps alive once the clip is moved in
        // below.
        v.pcm = clip->pcm().data();
        v.clipChannels = clip->channels();
        v.clipRate = clip->frequency();
        // A frame is one sample per channel: 88200 stereo samples are 44100 frames.
        v.frameCount = static_cast<int64_t>(clip->pcm().size()) / v.clipChannels;
        // 0.5 s at 44100 Hz is frame 22050. An offset past the end is left for Mix to wrap or end.
        v.position = std::max(0.0, offsetSeconds) * v.clipRate;
    } else {
        // With nothing to render, the voice is left for the next Collect.
        v.ended = true;
    }
    v.clip = std::move(clip);
    // Locked only now, so that the setup above does not hold up the audio thread.
    std::lock_guard lock(mutex_);
    voices_.push_back(std::move(v));
}

void AudioMixer::Stop(VoiceId voice) {
    std::shared_ptr<AudioClip> release;  // released after the lock, on this (main) thread
    std::lock_guard lock(mutex_);
    for (auto it = voices_.begin(); it != voices_.end(); ++it)
        if (it->id == voice) {
            release = std::move(it->clip);
            voices_.erase(it);
            return;
        }
}

void AudioMixer::Pause(VoiceId voice) {
    std::lock_guard lock(mutex_);
    if (Voice* v = FindLocked(voice)) v->paused = true;
}

void AudioMixer::Resume(VoiceId voice) {
    std::lock_guard lock(mutex_);
    if (Voice* v = FindLocked(voice)) v->paused = false;
}

void AudioMixer::SetParams(VoiceId voice, const VoiceParams& params) {
    std::lock_guard lock(mutex_);
    if (Voice* v = FindLocked(voice)) v->params = params;
}

void AudioMixer::Seek(VoiceId voice, double seconds) {
    std::lock_guard lock(mutex_);
    if (Voice* v = FindLocked(voice); v && v->clipRate > 0) {
        // The end itself is allowed; Mix then ends the voice or wraps it.
        v->position = std::clamp(seconds * v->clipRate, 0.0, static_cast<double>(v->frameCount));
        // Revives a voice that ran out but was not yet collected, unless its clip is empty.
        v->ended = v->frameCount == 0;
    }
}

void AudioMixer::Collect() {
    // Declared before the lock, so it is destroyed after the unlock and clips are released without
    // holding up Mix.
    std::vector<std::shared_ptr<AudioClip>> release;
    std::lock_guard lock(mutex_);
    for (auto it = voices_.begin(); it != voices_.end();) {
        if (it->ended) {
            release.push_back(std::move(it->clip));
            it = voices_.erase(it);
        } else {
            ++it;
        }
    }
}

size_t AudioMixer::VoiceCount() const {
    std::lock_guard lock(mutex_);
    return voices_.size();
}

void AudioMixer::SetMasterVolume(float v) {
    std::lock_guard lock(mutex_);
    master_ = std::clamp(v, 0.0f, 1.0f);
}

void AudioMixer::Mix(float* out, int frames, int channels, int sampleRate) {
    if (frames <= 0 || channels <= 0) return;
    // Done before the rate check, so an unusable rate still yields silence.
    std::fill(out, out + static_cast<size_t>(frames) * channels, 0.0f);
    if (sampleRate <= 0) return;
    std::lock_guard lock(mutex_);
    for (Voice& v : voices_) {
        if (v.ended || v.paused || v.frameCount == 0) continue;
        // Clip frames per output frame: a 22050 Hz clip at 44100 Hz output and pitch 1 steps by
        // 0.5.
        const double step = static_cast<double>(v.clipRate) / sampleRate * v.params.pitch;
        // Pitch 0 freezes the voice in place: silent, but not ended.
        if (step <= 0) continue;
        const float gain = v.params.volume;
        // Constant-sum panning: the far side fades, the near side stays at full gain.
        const float left = gain * (v.params.pan > 0 ? 1 - v.params.pan : 1);
        // Pan 0.5 gives left 0.5 and right 1 times the gain; pan -0.25 gives 1 and 0.75.
        const float right = gain * (v.params.pan < 0 ? 1 + v.params.pan : 1);
        const int cc = v.clipChannels;
        for (int f = 0; f < frames; ++f) {
            // Tested before reading, so i0 is inside the clip. A voice that reaches its end on the
            // last output frame is marked in the next Mix.
            if (v.position >= v.frameCount) {
                if (!v.params.loop) {
                    v.ended = true;
                    break;
                }
                // Keeps the overshoot so the loop stays in time: 100.5 of 100 frames becomes 0.5.
                v.position = std::fmod(v.position, static_cast<double>(v.frameCount));
            }
            const int64_t i0 = static_cast<int64_t>(v.position);
            int64_t i1 = i0 + 1;
            // The last frame blends into the first when looping, and otherwise into itself.
            if (i1 >= v.frameCount) i1 = v.params.loop ? 0 : v.frameCount - 1;
            const float frac = static_cast<float>(v.position - static_cast<double>(i0));
            auto sample = [&](int c) {
                const float a = v.pcm[i0 * cc + c], b = v.pcm[i1 * cc + c];
                return a + (b - a) * frac;
            };
            const float l = sample(0);
            const float r = cc > 1 ? sample(1) : l;
            float* o = out + static_cast<size_t>(f) * channels;
            if (channels == 1) {
                o[0] += 0.5f * (l * left + r * right);
            } else {
                o[0] += l * left;
                o[1] += r * right;
                // Channels past the first two get the average of both sides, without panning.
                for (int c = 2; c < channels; ++c) o[c] += 0.5f * (l + r) * gain;
            }
            v.position += step;
        }
    }
    const size_t n = static_cast<size_t>(frames) * channels;
    // Clamped after summing, since voices add up: two at 0.8 make 1.6, which is cut to 1.
    for (size_t i = 0; i < n; ++i) out[i] = std::clamp(out[i] * master_, -1.0f, 1.0f);
}

}  // namespace ash
