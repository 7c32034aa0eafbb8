#pragma once
// The screen-shape classes that layouts and camera limits depend on.

namespace Ashframe {

/// Screen shape from width / height against 9:16 (0.5625). Names are part of the script interface.
enum class ScreenRatio : int {
    standrad = 0,  ///< exactly 9:16
    fat = 1,       ///< wider than 9:16 (tablets)
    thin = 2,      ///< taller than 9:16 (modern phones)
};

/// Classifies a ratio, computed as a 32-bit float, against 0.5625. NaN yields `previous`.
ScreenRatio ClassifyScreenRatio(float ratio, ScreenRatio previous);

/// Classifies a screen of `width` x `height` pixels (converted to float before dividing).
/// A zero height gives an infinite ratio (fat), 0 x 0 gives NaN (keeps `previous`).
ScreenRatio ClassifyScreen(int width, int height, ScreenRatio previous);

}  // namespace Ashframe
