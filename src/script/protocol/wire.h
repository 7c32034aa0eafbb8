#pragma once
// Protocol-buffer wire format primitives shared by the "pb" and "protobuf.c" modules.
//
// Everything here is plain C++ without allocation or exceptions, so it is safe to call between
// Lua API calls that may raise (a Lua error longjmps over these frames).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ash::proto {

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

/// Field types as numbered by descriptor.proto (FieldDescriptorProto.Type).
enum FieldKind : uint8_t {
    kDouble = 1, kFloat = 2, kInt64 = 3, kUint64 = 4, kInt32 = 5, kFixed64T = 6, kFixed32T = 7,
    kBool = 8, kString = 9, kGroup = 10, kMessage = 11, kBytesT = 12, kUint32 = 13, kEnum = 14,
    kSfixed32 = 15, kSfixed64 = 16, kSint32 = 17, kSint64 = 18
};

/// The wire type a value of `kind` is written with (unpacked).
inline uint32_t WireTypeOf(uint8_t kind) {
    switch (kind) {
    case kDouble: case kFixed64T: case kSfixed64: return kFixed64;
    case kFloat: case kFixed32T: case kSfixed32: return kFixed32;
    case kString: case kBytesT: case kMessage: return kBytes;
    case kGroup: return kStartGroup;
    default: return kVarint;
    }
}

/// Whether repeated fields of `kind` may use the packed encoding.
inline bool IsPackable(uint8_t kind) {
    return kind != kString && kind != kBytesT && kind != kMessage && kind != kGroup;
}

/// A read cursor over a byte range. `p` advances; all reads check `end`.
struct Reader {
    const uint8_t* begin;
    const uint8_t* p;
    const uint8_t* end;

    size_t Offset() const { return static_cast<size_t>(p - begin); }
    bool AtEnd() const { return p >= end; }

    /// Reads a base-128 varint of up to 10 bytes. False on truncation or overlong encoding.
    bool Varint(uint64_t* out) {
        uint64_t v = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (p >= end) return false;
            uint8_t b = *p++;
            if (shift == 63 && (b & 0x7e)) return false;  // more than 64 bits
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) {
                *out = v;
                return true;
            }
        }
        return false;
    }
    bool Fixed32(uint32_t* out) {
        if (end - p < 4) return false;
        *out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        p += 4;
        return true;
    }
    bool Fixed64(uint64_t* out) {
        uint32_t lo = 0, hi = 0;
        if (end - p < 8) return false;
        Fixed32(&lo);
        Fixed32(&hi);
        *out = static_cast<uint64_t>(hi) << 32 | lo;
        return true;
    }
    /// Reads a length prefix and returns the delimited range, or false if it runs past the end.
    bool Bytes(const uint8_t** data, size_t* len) {
        uint64_t n;
        if (!Varint(&n)) return false;
        if (n > static_cast<uint64_t>(end - p)) return false;
        *data = p;
        *len = static_cast<size_t>(n);
        p += n;
        return true;
    }
    /// Reads a tag. Field number 0 and wire types 6 and 7 are invalid.
    bool Tag(uint32_t* number, uint32_t* wire) {
        uint64_t t;
        if (!Varint(&t)) return false;
        if (t > 0xffffffffu) return false;
        *number = static_cast<uint32_t>(t >> 3);
        *wire = static_cast<uint32_t>(t & 7);
        return *number != 0 && *wire <= 5;
    }
    /// Skips one value of the given wire type (groups are skipped to their end tag).
    bool Skip(uint32_t wire, uint32_t number, int depth = 0) {
        uint64_t v;
        const uint8_t* d;
        size_t n;
        switch (wire) {
        case kVarint: return Varint(&v);
        case kFixed64: if (end - p < 8) return false; p += 8; return true;
        case kFixed32: if (end - p < 4) return false; p += 4; return true;
        case kBytes: return Bytes(&d, &n);
        case kStartGroup: {
            if (depth > 64) return false;
            for (;;) {
                uint32_t fn, wt;
                if (!Tag(&fn, &wt)) return false;
                if (wt == kEndGroup) return fn == number;
                if (!Skip(wt, fn, depth + 1)) return false;
            }
        }
        default: return false;
        }
    }
};

inline uint64_t ZigZag64(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t UnZigZag64(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }
inline uint32_t ZigZag32(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
inline int32_t UnZigZag32(uint32_t v) { return static_cast<int32_t>(v >> 1) ^ -static_cast<int32_t>(v & 1); }

inline uint32_t FloatBits(float f) { uint32_t u; std::memcpy(&u, &f, 4); return u; }
inline float BitsFloat(uint32_t u) { float f; std::memcpy(&f, &u, 4); return f; }
inline uint64_t DoubleBits(double d) { uint64_t u; std::memcpy(&u, &d, 8); return u; }
inline double BitsDouble(uint64_t u) { double d; std::memcpy(&d, &u, 8); return d; }

/// Writes a varint into `out` (at least 10 bytes) and returns the byte count.
inline size_t PutVarint(uint8_t* out, uint64_t v) {
    size_t n = 0;
    while (v >= 0x80) {
        out[n++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<uint8_t>(v);
    return n;
}

inline size_t VarintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) { v >>= 7; ++n; }
    return n;
}

}  // namespace ash::proto
