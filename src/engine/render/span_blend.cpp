/*
 * Blends one row run of texels or of a single colour into RGBA8 pixels, with a scalar, an SSE2 and
 * an AVX2 route that must agree to the bit. Texels and Solid drop runs that change nothing, then
 * hand the rest to the widest route that was asked for and can run. The vector loops take whole
 * groups of eight or four pixels and pass the leftovers down to the next narrower code. A group
 * that source-over meets on a target that is not fully opaque is redone pixel by pixel. Any change
 * to the rounding has to be made in all routes together.
 */
#include "engine/render/span_blend.h"

#include <algorithm>
#include <cstring>

#include "engine/render/pixel_blend.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Set to 0 or 1 and not left undefined, because Available also uses it in an ordinary expression.
#define ASH_SPAN_SSE2 1
#else
#define ASH_SPAN_SSE2 0
#endif
#if ASH_SPAN_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ASH_SPAN_AVX2 1  // compiled for AVX2 function by function, run only where the processor has it
#define ASH_AVX2 __attribute__((target("avx2")))
#else
#define ASH_SPAN_AVX2 0
#endif

namespace ash::span {
namespace {

// One pixel, as the per-pixel loop does it.
inline void TexelPixel(uint8_t* d, const uint8_t* t, Tint c, bool additive) {
    // The 127 makes the division by 255 round to nearest. Texel alpha 1 under tint alpha 127 sums
    // to 254 and drops to 0; under tint alpha 128 it sums to 255 and stays 1.
    const uint32_t a = Div255(t[3] * c.a + 127);
    if (a == 0) return;
    const uint32_t r = Div255(t[0] * c.r + 127), g = Div255(t[1] * c.g + 127), b = Div255(t[2] * c.b + 127);
    if (additive) BlendAdd(d, r, g, b, a);
    else BlendOver(d, r, g, b, a);
}

inline void SolidPixel(uint8_t* d, Tint c, bool additive) {
    if (additive) BlendAdd(d, c.r, c.g, c.b, c.a);
    else BlendOver(d, c.r, c.g, c.b, c.a);
}

void TexelsPortable(uint8_t* dst, int n, const uint8_t* tex, const int32_t* offs, Tint tint, bool additive) {
    for (int k = 0; k < n; ++k) TexelPixel(dst + size_t(k) * 4, tex + size_t(offs[k]) * 4, tint, additive);
}

void SolidPortable(uint8_t* dst, int n, Tint c, bool additive) {
    for (int k = 0; k < n; ++k) SolidPixel(dst + size_t(k) * 4, c, additive);
}

#if ASH_SPAN_SSE2
// Four pixels at a time, two per register as 16-bit channels. Every step is the scalar
// arithmetic of pixel_blend.h on lanes: products stay below 2^16 (255 * 255 + 127 + 256), so the
// 16-bit lanes never wrap.
struct Sse2 {
    // The tint is laid out twice, red in the lowest lane, to match the two widened pixels a
    // register holds.
    explicit Sse2(Tint t)
        : tint(_mm_setr_epi16(short(t.r), short(t.g), short(t.b), short(t.a), short(t.r), short(t.g), short(t.b),
                              short(t.a))),
          tinted(t.r != 255 || t.g != 255 || t.b != 255 || t.a != 255) {}

    static __m128i Div255(__m128i x) {  // (x + 1 + (x >> 8)) >> 8 lane by lane
        // The largest input is 255 * 255 + 127 = 65152; adding 1 and 254 gives 65407, still within
        // 16 bits, and the shift leaves 255.
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
    }
    static __m128i Alphas(__m128i p) {  // each pixel's alpha in its four lanes
        // 0xFF picks lane 3 four times, once for the low pixel and once for the high one.
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xFF), 0xFF);
    }
    static bool Opaque(__m128i d) {
        const __m128i am = _mm_set1_epi32(int(0xFF000000u));
        // The colour bytes are masked to 0 on both sides and compare equal, so the 16 mask bits
        // are all set exactly when the four alphas are 255.
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(d, am), am)) == 0xFFFF;
    }
    // Texel times tint: Div255(t * c + 127). An untinted draw keeps the texel (exact: Div255(t * 255
    // + 127) == t for every byte).
    __m128i Tinted(__m128i s16) const {
        return tinted ? Div255(_mm_add_epi16(_mm_mullo_epi16(s16, tint), _mm_set1_epi16(127))) : s16;
    }
    // Source-over onto an opaque target: Div255(c * a + d * (255 - a) + 127), which is also what
    // a == 0 (d) and a == 255 (c) give. The alpha lanes are set to 255 after packing.
    static __m128i Over(__m128i s16, __m128i d16) {
        // Worked lane: colour 200 at alpha 128 over 100 is 200 * 128 + 100 * 127 + 127 = 38427,
        // which divides to 150. The two weights add up to 255, so the sum cannot pass 65152.
        const __m128i a = Alphas(s16), ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
        return Div255(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, ia)), _mm_set1_epi16(127)));
    }
    // Additive: Div255(c * a + 127) for the colour, a itself for the alpha (saturating add later).
    static __m128i AddTerm(__m128i s16) {
        // The mask is all ones in the alpha lanes only: colour lanes take the scaled product and
        // alpha lanes the source alpha. Colour 200 at alpha 128 contributes 100, and a source
        // alpha of 0 contributes nothing at all.
        const __m128i lanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
        const __m128i c = Div255(_mm_add_epi16(_mm_mullo_epi16(s16, Alphas(s16)), _mm_set1_epi16(127)));
        return _mm_or_si128(_mm_andnot_si128(lanes, c), _mm_and_si128(lanes, s16));
    }
    // Blends four source pixels (bytes, already in the draw's colour when `tintIt` is false) into
    // dst; false when the target is not opaque there and source-over is asked (left to the caller).
    bool Four(uint8_t* dst, __m128i s, bool additive, bool tintIt) const {
        const __m128i z = _mm_setzero_si128();
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        // Interleaving with zero widens bytes to 16-bit lanes: pixels 0 and 1 in `lo`, 2 and 3 in
        // `hi`.
        __m128i lo = _mm_unpacklo_epi8(s, z), hi = _mm_unpackhi_epi8(s, z);
        if (tintIt) lo = Tinted(lo), hi = Tinted(hi);
        __m128i out;
        if (additive) {
            out = _mm_adds_epu8(d, _mm_packus_epi16(AddTerm(lo), AddTerm(hi)));
        } else {
            // One pixel below alpha 255 turns the whole group away. This comes before the store,
            // so the caller finds the target unchanged and can blend all four again without doing
            // any of them twice.
            if (!Opaque(d)) return false;
            out = _mm_or_si128(_mm_packus_epi16(Over(lo, _mm_unpacklo_epi8(d, z)), Over(hi, _mm_unpackhi_epi8(d, z))),
                               _mm_set1_epi32(int(0xFF000000u)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
        return true;
    }

    __m128i tint;
    bool tinted;
};

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    // memcpy reads four bytes at any alignment without breaking the aliasing rules; compilers turn
    // it into a plain load.
    std::memcpy(&v, p, 4);
    return v;
}

// `offs` has to hold all `n` entries even when `run` is set, since the fallback and the tail look
// up each pixel's offset.
void TexelsSse2(uint8_t* dst, int n, const uint8_t* tex, const int32_t* offs, bool run, Tint tint, bool additive) {
    const Sse2 k(tint);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint8_t* d = dst + size_t(i) * 4;
        __m128i s;
        // Four neighbouring texels (an upright image drawn near its size) are one load.
        if (run || (offs[i + 3] == offs[i] + 3 && offs[i + 1] == offs[i] + 1 && offs[i + 2] == offs[i] + 2)) {
            // Offsets 5, 6, 7, 8 become one 16-byte read from byte 20 of `tex`. The read covers
            // just those four texels, so it stays inside the texture whenever the offsets do.
            s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + size_t(offs[i]) * 4));
        } else {
            // Scaled, mirrored or turned images land here; offsets 8, 7, 6, 5 are neighbours too,
            // but in the wrong order for a single load.
            s = _mm_setr_epi32(int(Load32(tex + size_t(offs[i]) * 4)), int(Load32(tex + size_t(offs[i + 1]) * 4)),
                               int(Load32(tex + size_t(offs[i + 2]) * 4)), int(Load32(tex + size_t(offs[i + 3]) * 4)));
        }
        if (!k.Four(d, s, additive, true))
            for (int j = i; j < i + 4; ++j) TexelPixel(dst + size_t(j) * 4, tex + size_t(offs[j]) * 4, tint, additive);
    }
    // The last 0 to 3 pixels go one at a time, as a full group would write past the end of the
    // run.
    for (; i < n; ++i) TexelPixel(dst + size_t(i) * 4, tex + size_t(offs[i]) * 4, tint, additive);
}

void SolidSse2(uint8_t* dst, int n, Tint c, bool additive) {
    const Sse2 k(Tint{255, 255, 255, 255});
    // Red goes in the lowest byte, which is the RGBA order in memory on little-endian x86.
    // Components above 255 would spill into the next channel.
    const __m128i s = _mm_set1_epi32(int(c.r | c.g << 8 | c.b << 16 | c.a << 24));
    int i = 0;
    for (; i + 4 <= n; i += 4)
        if (!k.Four(dst + size_t(i) * 4, s, additive, false))
            for (int j = i; j < i + 4; ++j) SolidPixel(dst + size_t(j) * 4, c, additive);
    for (; i < n; ++i) SolidPixel(dst + size_t(i) * 4, c, additive);
}
#endif

#if ASH_SPAN_AVX2
bool HasAvx2() {
    // Asked once and kept, so the check in front of each run costs little.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Sse2's steps on eight pixels (two 128-bit lanes, each as Sse2 has them).
struct Avx2 {
    // Each member carries the avx2 target, because the compiler will not inline AVX2 intrinsics
    // into a function built for the baseline instruction set.
    ASH_AVX2 explicit Avx2(Tint t)
        : tint(_mm256_setr_epi16(short(t.r), short(t.g), short(t.b), short(t.a), short(t.r), short(t.g), short(t.b),
                                 short(t.a), short(t.r), short(t.g), short(t.b), short(t.a), short(t.r), short(t.g),
                                 short(t.b), short(t.a))),
          tinted(t.r != 255 || t.g != 255 || t.b != 255 || t.a != 255) {}

    ASH_AVX2 static __m256i Div255(__m256i x) {
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
    }
    ASH_AVX2 static __m256i Alphas(__m256i p) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, 0xFF), 0xFF); }
    ASH_AVX2 __m256i Tinted(__m256i s16) const {
        return tinted ? Div255(_mm256_add_epi16(_mm256_mullo_epi16(s16, tint), _mm256_set1_epi16(127))) : s16;
    }
    ASH_AVX2 static __m256i Over(__m256i s16, __m256i d16) {
        const __m256i a = Alphas(s16), ia = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
        return Div255(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s16, a), _mm256_mullo_epi16(d16, ia)),
                                       _mm256_set1_epi16(127)));
    }
    ASH_AVX2 static __m256i AddTerm(__m256i s16) {
        const __m256i lanes = _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
        const __m256i c = Div255(_mm256_add_epi16(_mm256_mullo_epi16(s16, Alphas(s16)), _mm256_set1_epi16(127)));
        return _mm256_or_si256(_mm256_andnot_si256(lanes, c), _mm256_and_si256(lanes, s16));
    }
    ASH_AVX2 bool Eight(uint8_t* dst, __m256i s, bool additive) const {
        const __m256i z = _mm256_setzero_si256();
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
        // The unpacks work within each 128-bit half, so `lo` gets pixels 0, 1, 4, 5 and `hi` gets
        // 2, 3, 6, 7. The packs below work by halves as well and restore the order 0 to 7, so no
        // permute is needed.
        const __m256i lo = Tinted(_mm256_unpacklo_epi8(s, z)), hi = Tinted(_mm256_unpackhi_epi8(s, z));
        __m256i out;
        if (additive) {
            out = _mm256_adds_epu8(d, _mm256_packus_epi16(AddTerm(lo), AddTerm(hi)));
        } else {
            const __m256i am = _mm256_set1_epi32(int(0xFF000000u));
            // All 32 mask bits set reads as -1 in a signed int.
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(d, am), am)) != -1) return false;
            out = _mm256_or_si256(
                _mm256_packus_epi16(Over(lo, _mm256_unpacklo_epi8(d, z)), Over(hi, _mm256_unpackhi_epi8(d, z))), am);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
        return true;
    }

    __m256i tint;
    bool tinted;
};

ASH_AVX2 void TexelsAvx2(uint8_t* dst, int n, const uint8_t* tex, const int32_t* offs, bool run, Tint tint,
                         bool additive) {
    const Avx2 k(tint);
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint8_t* d = dst + size_t(i) * 4;
        const int32_t* o = offs + i;
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
        __m256i s;
        // Without the caller's promise, the eight offsets are compared with o[0] + 0 to o[0] + 7;
        // one mismatch sends the group to the single loads.
        if (run || _mm256_movemask_epi8(_mm256_cmpeq_epi32(idx, _mm256_add_epi32(_mm256_set1_epi32(o[0]), steps))) == -1)
            s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tex + size_t(o[0]) * 4));
        else
            s = _mm256_setr_epi32(int(Load32(tex + size_t(o[0]) * 4)), int(Load32(tex + size_t(o[1]) * 4)),
                                  int(Load32(tex + size_t(o[2]) * 4)), int(Load32(tex + size_t(o[3]) * 4)),
                                  int(Load32(tex + size_t(o[4]) * 4)), int(Load32(tex + size_t(o[5]) * 4)),
                                  int(Load32(tex + size_t(o[6]) * 4)), int(Load32(tex + size_t(o[7]) * 4)));
        if (!k.Eight(d, s, additive))
            for (int j = i; j < i + 8; ++j) TexelPixel(dst + size_t(j) * 4, tex + size_t(offs[j]) * 4, tint, additive);
    }
    // At most seven pixels remain: a run of 15 goes as 8 here, 4 in SSE2 and 3 one by one. `tex`
    // is not advanced, because the offsets count from its start.
    if (i < n) TexelsSse2(dst + size_t(i) * 4, n - i, tex, offs + i, run, tint, additive);
}
#endif

}  // namespace

bool Available(Kernels k) {
    switch (k) {
        case Kernels::Portable: return true;
        case Kernels::Sse2: return ASH_SPAN_SSE2 != 0;
        case Kernels::Avx2:
#if ASH_SPAN_AVX2
            return HasAvx2();
#else
            return false;
#endif
    }
    return false;
}

Kernels Best() {
    // Worked out on the first call; neither the build nor the processor changes afterwards.
    static const Kernels best = Available(Kernels::Avx2) ? Kernels::Avx2
                                : Available(Kernels::Sse2) ? Kernels::Sse2
                                                           : Kernels::Portable;
    return best;
}

void Texels(Kernels k, uint8_t* dst, int n, const uint8_t* tex, const int32_t* offs, bool run, Tint tint, bool additive) {
    if (n <= 0) return;
    if (tint.a == 0) return;  // every pixel's alpha is 0: nothing changes
#if ASH_SPAN_AVX2
    // Asking for kernels that cannot run is allowed: AVX2 without processor support drops to SSE2
    // below, and a build without SSE2 drops to the portable loop.
    if (k == Kernels::Avx2 && HasAvx2()) return TexelsAvx2(dst, n, tex, offs, run, tint, additive);
#endif
#if ASH_SPAN_SSE2
    if (k != Kernels::Portable) return TexelsSse2(dst, n, tex, offs, run, tint, additive);
#endif
    (void)k, (void)run;
    TexelsPortable(dst, n, tex, offs, tint, additive);
}

void Solid(Kernels k, uint8_t* dst, int n, Tint c, bool additive) {
    if (n <= 0 || c.a == 0) return;  // alpha 0 changes nothing in either mode
    // An opaque colour drawn source-over replaces the target whatever was there, so no blending or
    // opacity test is needed. Additive draws still depend on the target and go on.
    if (c.a == 255 && !additive) {
        const uint8_t rgba[4] = {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255};
        return Fill(dst, n, rgba);
    }
#if ASH_SPAN_SSE2
    // Avx2 takes this route too, as solid runs have no eight-pixel version.
    if (k != Kernels::Portable) return SolidSse2(dst, n, c, additive);
#endif
    (void)k;
    SolidPortable(dst, n, c, additive);
}

void Fill(uint8_t* dst, int n, const uint8_t rgba[4]) {
    if (n <= 0) return;
    std::memcpy(dst, rgba, 4);
    // Doubling copies: the filled part is copied after itself.
    size_t done = 4, total = size_t(n) * 4;
    // For five pixels the filled bytes grow 4, 8, 16, 20. A copy is never longer than the part
    // already filled, so source and destination do not overlap, as memcpy requires.
    while (done < total) {
        const size_t c = std::min(done, total - done);
        std::memcpy(dst + done, dst, c);
        done += c;
    }
}

}  // namespace ash::span
