/*
 * Encodes values into a byte sequence for a message and decodes them again in the same order. The
 * write methods check the mode through CheckWrite and then add to the end through Append; the read
 * methods go through Take, which checks the mode and the bytes left and moves pos_ forward.
 * Bytes() and Length() hide whether the content lies in data_ or in a borrowed view. Fields carry
 * no type tag, so a reader has to call the methods in the order the writer used.
 */
#include "script/byte_buffer.h"

#include <bit>
#include <cstring>

namespace Ashframe {

// Mixed-endian targets stop the build here. On both accepted kinds the shifts below work on
// values, not on memory, so the bytes come out the same.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(std::vector<uint8_t> data) : data_(std::move(data)), reader_(true) {}

ByteBuffer::ByteBuffer(std::span<const uint8_t> data) : data_(data.begin(), data.end()), reader_(true) {}

// A copy of a view owns a copy of its bytes: the original's bytes may go first.
ByteBuffer::ByteBuffer(const ByteBuffer& o)
    : data_(o.Bytes(), o.Bytes() + o.Length()), pos_(o.pos_), reader_(o.reader_), closed_(o.closed_) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& o) {
    // The copy is built first and then moved in, so a failed allocation leaves this buffer as it
    // was.
    if (this != &o) *this = ByteBuffer(o);
    return *this;
}

void ByteBuffer::Assign(std::span<const uint8_t> data) {
    // Bytes() prefers view_ to data_, so an earlier view must be dropped or the new content would
    // stay hidden.
    view_ = nullptr;
    viewLength_ = 0;
    data_.assign(data.begin(), data.end());
    pos_ = 0;
    reader_ = true;
    closed_ = false;
}

void ByteBuffer::Close() {
    closed_ = true;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(data_);
    view_ = nullptr;
    viewLength_ = 0;
    pos_ = 0;
}

void ByteBuffer::CheckOpen(const char* op) const {
    if (closed_) throw ByteBufferError(std::string(op) + ": the byte buffer is closed");
}

void ByteBuffer::CheckWrite(const char* op) const {
    // Checked first, so a closed reader reports that it is closed and not that it has the wrong
    // mode.
    CheckOpen(op);
    if (reader_) throw ByteBufferError(std::string(op) + ": the byte buffer was made for reading");
}

void ByteBuffer::Append(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    data_.insert(data_.end(), b, b + n);
}

const uint8_t* ByteBuffer::Take(size_t n, const char* op) {
    CheckOpen(op);
    if (!reader_) throw ByteBufferError(std::string(op) + ": the byte buffer was made for writing");
    // Comparing n with Remaining(), not pos_ + n with the length, keeps a huge n from wrapping
    // round. It relies on pos_ being at most Length().
    if (Remaining() < n)
        throw ByteBufferError(std::string(op) + ": needs " + std::to_string(n) + " bytes, " +
                              std::to_string(Remaining()) + " left");
    const uint8_t* p = Bytes() + pos_;
    pos_ += n;
    return p;
}

template <class T>
void ByteBuffer::WriteLE(T v) {
    uint8_t b[sizeof(T)];
    auto u = std::bit_cast<std::make_unsigned_t<T>>(v);
    // Lowest byte first: 0x1234 as a uint16_t becomes 34 12.
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
    Append(b, sizeof b);
}

template <class T>
T ByteBuffer::ReadLE(const char* op) {
    const uint8_t* p = Take(sizeof(T), op);
    std::make_unsigned_t<T> u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
    return std::bit_cast<T>(u);
}

void ByteBuffer::WriteByte(uint8_t v) {
    CheckWrite("WriteByte");
    Append(&v, 1);
}

void ByteBuffer::WriteShort(uint16_t v) {
    CheckWrite("WriteShort");
    WriteLE(v);
}

void ByteBuffer::WriteInt(int32_t v) {
    CheckWrite("WriteInt");
    WriteLE(v);
}

void ByteBuffer::WriteLong(int64_t v) {
    CheckWrite("WriteLong");
    WriteLE(v);
}

void ByteBuffer::WriteFloat(float v) {
    CheckWrite("WriteFloat");
    uint32_t u = std::bit_cast<uint32_t>(v);
    // Highest byte first, the reverse of WriteLE: 1.0f has the bits 0x3F800000 and is written as
    // 3F 80 00 00.
    uint8_t b[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    Append(b, 4);
}

void ByteBuffer::WriteDouble(double v) {
    CheckWrite("WriteDouble");
    uint64_t u = std::bit_cast<uint64_t>(v);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (56 - 8 * i));
    Append(b, 8);
}

void ByteBuffer::WriteString(std::string_view v) {
    CheckWrite("WriteString");
    // The count is 16 bits on the wire; a longer string would corrupt the message.
    if (v.size() > 0xFFFF)
        throw ByteBufferError("WriteString: " + std::to_string(v.size()) + " bytes do not fit a 16-bit length");
    WriteLE(static_cast<uint16_t>(v.size()));
    Append(v.data(), v.size());
}

void ByteBuffer::WriteBytes(std::span<const uint8_t> v) {
    CheckWrite("WriteBytes");
    Append(v.data(), v.size());
}

void ByteBuffer::WriteBuffer(std::string_view v) {
    CheckWrite("WriteBuffer");
    Append(v.data(), v.size());
}

uint8_t ByteBuffer::ReadByte() { return *Take(1, "ReadByte"); }

// The bytes do not say whether they were signed: a WriteShort of 40000 reads back as -25536.
int16_t ByteBuffer::ReadShort() { return ReadLE<int16_t>("ReadShort"); }

int32_t ByteBuffer::ReadInt() { return ReadLE<int32_t>("ReadInt"); }

int64_t ByteBuffer::ReadLong() { return ReadLE<int64_t>("ReadLong"); }

float ByteBuffer::ReadFloat() {
    const uint8_t* p = Take(4, "ReadFloat");
    uint32_t u = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return std::bit_cast<float>(u);
}

double ByteBuffer::ReadDouble() {
    const uint8_t* p = Take(8, "ReadDouble");
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
    return std::bit_cast<double>(u);
}

std::string ByteBuffer::ReadString() {
    size_t start = pos_;
    // The cast back to unsigned makes a stored FF FF mean 65535 bytes, not -1.
    auto n = static_cast<uint16_t>(ReadLE<int16_t>("ReadString"));
    if (Remaining() < n) {
        pos_ = start;  // leave the buffer as it was
        throw ByteBufferError("ReadString: needs " + std::to_string(n) + " bytes, " + std::to_string(Remaining()) +
                              " left");
    }
    const uint8_t* p = Take(n, "ReadString");
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::vector<uint8_t> ByteBuffer::ReadBytes() {
    size_t n = Remaining();
    const uint8_t* p = Take(n, "ReadBytes");
    return std::vector<uint8_t>(p, p + n);
}

std::string ByteBuffer::ReadBuffer() {
    size_t n = Remaining();
    const uint8_t* p = Take(n, "ReadBuffer");
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::vector<uint8_t> ByteBuffer::ToBytes() const {
    CheckOpen("ToBytes");
    return std::vector<uint8_t>(Bytes(), Bytes() + Length());
}

void ByteBuffer::Flush() { CheckOpen("Flush"); }

void ByteBuffer::Seek(size_t pos) {
    CheckOpen("Seek");
    // A position equal to Length() is allowed and leaves nothing to read.
    if (pos > Length()) throw ByteBufferError("Seek: position beyond the end");
    pos_ = pos;
}

}  // namespace Ashframe
