#pragma once
// Finding the owner of a clip that comes back from a script.
//
// Scripts hold clips by handle, so a clip they pass back arrives as a raw pointer. A source must
// share ownership of its clip (the loader may drop it at any time), so code that hands clips to
// scripts records them here, and code that takes clips from scripts asks for the owning pointer.
// Entries are weak: recording keeps nothing alive. Main thread only.

#include <memory>

namespace ash {

class AudioClip;

/// Records `clip` so that SharedClip can find its owner later. Null does nothing.
void ShareClip(const std::shared_ptr<AudioClip>& clip);
/// The owning pointer of a recorded, still-living clip; nullptr otherwise.
std::shared_ptr<AudioClip> SharedClip(const AudioClip* clip);

}  // namespace ash
