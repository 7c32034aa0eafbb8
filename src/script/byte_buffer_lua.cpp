// Script binding of the byte buffer: Ashframe.ByteBuffer, also the global ByteBuffer.
//
//   local b = ByteBuffer.New()          -- for writing
//   b:WriteShort(10001) ; b:WriteString("hi")
//   NetworkManager:SendMessage(b)
//   local r = ByteBuffer.New(bytes)     -- for reading a byte string

#include <string>

#include "script/bind/bind.h"
#include "script/byte_buffer.h"

namespace {

using Ashframe::ByteBuffer;
using Ashframe::ByteBufferError;

// Scripts hold numbers, and write both signed and unsigned values into the same field widths,
// so each width accepts the union of both ranges and stores the low bits.
int64_t CheckWidth(int64_t v, int64_t lo, int64_t hi, const char* op) {
    if (v < lo || v > hi)
        throw ByteBufferError(std::string(op) + ": " + std::to_string(v) + " does not fit (" + std::to_string(lo) +
                              " to " + std::to_string(hi) + ")");
    return v;
}

}  // namespace

ASH_BIND_MODULE(ByteBuffer) {
    reg.Class<ByteBuffer>("Ashframe.ByteBuffer")
        .Constructor<>()
        .Constructor<std::vector<uint8_t>>()
        .Method("Close", &ByteBuffer::Close)
        .Method("WriteByte", [](ByteBuffer& b, int64_t v) {
            b.WriteByte(static_cast<uint8_t>(CheckWidth(v, -128, 255, "WriteByte")));
        })
        .Method("WriteShort", [](ByteBuffer& b, int64_t v) {
            b.WriteShort(static_cast<uint16_t>(CheckWidth(v, -32768, 65535, "WriteShort")));
        })
        .Method("WriteInt", [](ByteBuffer& b, int64_t v) {
            b.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(CheckWidth(v, INT32_MIN, UINT32_MAX, "WriteInt"))));
        })
        .Method("WriteLong", &ByteBuffer::WriteLong)
        .Method("WriteFloat", [](ByteBuffer& b, double v) { b.WriteFloat(static_cast<float>(v)); })
        .Method("WriteDouble", &ByteBuffer::WriteDouble)
        .Method("WriteString", &ByteBuffer::WriteString)
        .Method("WriteBytes", [](ByteBuffer& b, const std::vector<uint8_t>& v) { b.WriteBytes(v); })
        .Method("WriteBuffer", &ByteBuffer::WriteBuffer)
        .Method("ReadByte", &ByteBuffer::ReadByte)
        .Method("ReadShort", &ByteBuffer::ReadShort)
        .Method("ReadInt", &ByteBuffer::ReadInt)
        .Method("ReadLong", &ByteBuffer::ReadLong)
        .Method("ReadFloat", &ByteBuffer::ReadFloat)
        .Method("ReadDouble", &ByteBuffer::ReadDouble)
        .Method("ReadString", &ByteBuffer::ReadString)
        .Method("ReadBytes", &ByteBuffer::ReadBytes)
        .Method("ReadBuffer", &ByteBuffer::ReadBuffer)
        .Method("ToBytes", &ByteBuffer::ToBytes)
        .Method("Flush", &ByteBuffer::Flush);
}
