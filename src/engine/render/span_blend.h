#pragma once
// Row kernels of the software renderer's quad path: one run of pixels of a row, its texels
// fetched through a table of texel offsets, tinted and blended into the row. The kernels give
// exactly the pixels of BlendOver / BlendAdd (pixel_blend.h) applied pixel by pixel: the vector
// ones use the same integer arithmetic, lane by lane, and hand pixels over a target that is not
// opaque to the per-pixel code.

#include <cstdint>

namespace ash::span {

/// Which kernels run: the per-pixel ones (portable), or vector ones: SSE2 (x86-64's baseline) or
/// AVX2 (chosen at run time where the processor has it). All give the same pixels.
enum class Kernels : uint8_t { Portable, Sse2, Avx2 };

/// Whether this build and processor run `k`.
bool Available(Kernels k);
/// The fastest kernels available.
Kernels Best();

struct Tint {
    uint32_t r, g, b, a;  ///< 0..255
};

/// Blends `n` texels, `tex + offs[k] * 4` for pixel k, times `tint`, into `dst` (n RGBA pixels):
/// source-over, or added when `additive`. `run`: the offsets step by one (offs[k] = offs[0] + k).
void Texels(Kernels k, uint8_t* dst, int n, const uint8_t* tex, const int32_t* offs, bool run, Tint tint, bool additive);
/// Blends one colour into `n` pixels of `dst`.
void Solid(Kernels k, uint8_t* dst, int n, Tint color, bool additive);
/// Fills `n` pixels with one RGBA value.
void Fill(uint8_t* dst, int n, const uint8_t rgba[4]);

}  // namespace ash::span
