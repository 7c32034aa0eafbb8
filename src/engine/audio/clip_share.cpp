#include "engine/audio/clip_share.h"

#include <unordered_map>

#include "engine/assets/audio_clip.h"

namespace ash {

namespace {
std::unordered_map<uint64_t, std::weak_ptr<AudioClip>>& Table() {
    static std::unordered_map<uint64_t, std::weak_ptr<AudioClip>> table;
    return table;
}
}  // namespace

void ShareClip(const std::shared_ptr<AudioClip>& clip) {
    if (!clip) return;
    auto& t = Table();
    // Drop expired entries now and then so the table stays the size of the living clips.
    if (t.size() > 64 && t.size() % 64 == 0)
        std::erase_if(t, [](const auto& e) { return e.second.expired(); });
    t[clip->Id().Packed()] = clip;
}

std::shared_ptr<AudioClip> SharedClip(const AudioClip* clip) {
    if (!clip) return nullptr;
    auto& t = Table();
    auto it = t.find(clip->Id().Packed());
    if (it == t.end()) return nullptr;
    std::shared_ptr<AudioClip> p = it->second.lock();
    if (!p) t.erase(it);
    return p.get() == clip ? p : nullptr;
}

}  // namespace ash
