#pragma once
// The framework's message container between scripts and the socket link.
//
// A buffer is made either for writing (empty) or for reading (over given bytes). Integers are
// little-endian; floats and doubles are big-endian; strings are a little-endian uint16 byte count
// followed by their UTF-8 bytes. Reading past the end, writing a string longer than 65535 bytes,
// using the wrong mode or using a closed buffer throws ByteBufferError and changes nothing.
//
// Threading: a buffer is used by one thread at a time (the socket link hands buffers to the main
// thread through its locked queue).

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Ashframe {

class ByteBufferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteBuffer {
public:
    /// An empty buffer for writing.
    ByteBuffer();
    /// A buffer for reading `data`, positioned at its start.
    explicit ByteBuffer(std::vector<uint8_t> data);
    explicit ByteBuffer(std::span<const uint8_t> data);
    /// A copy owns its bytes, also when `other` is a view.
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
    ~ByteBuffer() = default;

    /// Makes this a buffer for reading a copy of `data`, positioned at its start, open again if
    /// it was closed; its memory is reused where it has the room (for pooled buffers).
    void Assign(std::span<const uint8_t> data);
    /// Makes this a view: a buffer for reading `bytes` without owning them, positioned at `pos`
    /// (at most their end), open again if it was closed. The bytes must stay unchanged, where
    /// they are, for as long as the view reads them (a copy of the view owns a copy). A view
    /// holds no memory of its own, and nothing a reader does makes it take any, so it needs no
    /// destructor: the socket link keeps a received message as a view and its bytes in one block
    /// of script memory.
    void AssignView(std::span<const uint8_t> bytes, size_t pos = 0) {
        static constexpr uint8_t kNone = 0;
        std::vector<uint8_t>().swap(data_);
        view_ = bytes.empty() ? &kNone : bytes.data();
        viewLength_ = bytes.size();
        pos_ = pos < bytes.size() ? pos : bytes.size();
        reader_ = true;
        closed_ = false;
    }
    /// Bytes the buffer can hold without growing.
    size_t Capacity() const { return data_.capacity(); }
    /// True for a view (AssignView).
    bool IsView() const { return view_ != nullptr; }

    /// Closes the buffer and releases its bytes; every later operation throws.
    void Close();
    bool IsClosed() const { return closed_; }
    bool IsReader() const { return reader_; }

    void WriteByte(uint8_t v);
    void WriteShort(uint16_t v);
    void WriteInt(int32_t v);
    void WriteLong(int64_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    /// uint16 byte count, then the bytes; throws for more than 65535 bytes.
    void WriteString(std::string_view v);
    /// The bytes only, no length.
    void WriteBytes(std::span<const uint8_t> v);
    /// The bytes of a script byte string, no length.
    void WriteBuffer(std::string_view v);

    uint8_t ReadByte();
    int16_t ReadShort();
    int32_t ReadInt();
    int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    /// Reads a uint16 byte count and that many bytes.
    std::string ReadString();
    /// All remaining bytes.
    std::vector<uint8_t> ReadBytes();
    /// All remaining bytes, as a byte string.
    std::string ReadBuffer();

    /// The whole content, whatever has been read.
    std::vector<uint8_t> ToBytes() const;
    /// Nothing is buffered apart from the content itself; kept for the script interface.
    void Flush();

    size_t Length() const { return view_ ? viewLength_ : data_.size(); }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return Length() - pos_; }
    /// Moves the read position (for example past a message id); throws beyond the end.
    void Seek(size_t pos);

private:
    void CheckOpen(const char* op) const;
    void CheckWrite(const char* op) const;
    const uint8_t* Take(size_t n, const char* op);
    void Append(const void* p, size_t n);
    template <class T>
    void WriteLE(T v);
    template <class T>
    T ReadLE(const char* op);

    const uint8_t* Bytes() const { return view_ ? view_ : data_.data(); }

    std::vector<uint8_t> data_;
    const uint8_t* view_ = nullptr;  // a view's bytes (data_ is then empty)
    size_t viewLength_ = 0;
    size_t pos_ = 0;
    bool reader_ = false;
    bool closed_ = false;
};

}  // namespace Ashframe
