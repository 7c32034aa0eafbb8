/*
 * Pins down the exact bytes ByteBuffer writes and reads, first directly in C++ and then through
 * its Lua binding. Integers go low byte first, floats and doubles high byte first, and strings
 * carry a 16-bit length ahead of their bytes. A buffer created empty is for writing and one
 * created from bytes is for reading, and using one the wrong way throws. The Lua tests register
 * the module in the fixture's state and compare whole byte vectors, so a change of layout on
 * either side shows up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "script/bind/lua_fixture.h"
#include "script/byte_buffer.h"

// Makes AshBindModule_ByteBuffer known to the fixture below. It stays outside the anonymous
// namespace, where the same declaration would name a different, file-local function.
ASH_BIND_DECLARE_MODULE(ByteBuffer);

namespace {

using Ashframe::ByteBuffer;
using Ashframe::ByteBufferError;
using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

TEST(ByteBuffer, WriteLayouts) {
    struct Case {
        const char* name;
        std::function<void(ByteBuffer&)> write;
        Bytes expected;
    };
    // Examples of the two byte orders: 10001 is 0x2711 and is stored as 11 27, while 1.0f is
    // 0x3F800000 and is stored as 3F 80 00 00. The "buffer" case passes an explicit length because
    // its text starts with a zero byte.
    const Case cases[] = {
        {"byte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
        {"short 10001", [](ByteBuffer& b) { b.WriteShort(10001); }, {0x11, 0x27}},
        {"int 1", [](ByteBuffer& b) { b.WriteInt(1); }, {1, 0, 0, 0}},
        {"int -2", [](ByteBuffer& b) { b.WriteInt(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"long", [](ByteBuffer& b) { b.WriteLong(0x0102030405060708); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"float 1", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0, 0}},
        {"float -2.5", [](ByteBuffer& b) { b.WriteFloat(-2.5f); }, {0xC0, 0x20, 0, 0}},
        {"double 1", [](ByteBuffer& b) { b.WriteDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"string", [](ByteBuffer& b) { b.WriteString("hi"); }, {2, 0, 'h', 'i'}},
        {"empty string", [](ByteBuffer& b) { b.WriteString(""); }, {0, 0}},
        {"bytes", [](ByteBuffer& b) { b.WriteBytes(Bytes{9, 0, 8}); }, {9, 0, 8}},
        {"buffer", [](ByteBuffer& b) { b.WriteBuffer(std::string("\0z", 2)); }, {0, 'z'}},
    };
    for (const Case& c : cases) {
        ByteBuffer b;
        c.write(b);
        EXPECT_EQ(b.ToBytes(), c.expected) << c.name;
    }
}

TEST(ByteBuffer, ReadsDecodeTheSameLayouts) {
    EXPECT_EQ(ByteBuffer(Bytes{0x3F, 0x80, 0, 0}).ReadFloat(), 1.0f);
    EXPECT_EQ(ByteBuffer(Bytes{1, 0, 0, 0}).ReadInt(), 1);
    // Shorts come back signed, so FF FF is -1, whereas ReadByte below gives FF as 255.
    EXPECT_EQ(ByteBuffer(Bytes{0xFF, 0xFF}).ReadShort(), -1);
    EXPECT_EQ(ByteBuffer(Bytes{0xFF}).ReadByte(), 255);
    EXPECT_EQ(ByteBuffer(Bytes{8, 7, 6, 5, 4, 3, 2, 1}).ReadLong(), 0x0102030405060708);
    EXPECT_EQ(ByteBuffer(Bytes{0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}).ReadDouble(), 3.141592653589793);

    // The length 3 covers 'a', a zero byte and 'b', so an embedded zero doesn't end the string.
    // ReadBytes takes the remaining 7 and 8, after which ReadBuffer has nothing left and returns
    // an empty string instead of throwing.
    ByteBuffer r(Bytes{3, 0, 'a', 0, 'b', 7, 8});
    EXPECT_EQ(r.ReadString(), std::string("a\0b", 3));
    EXPECT_EQ(r.ReadBytes(), (Bytes{7, 8}));
    EXPECT_EQ(r.ReadBuffer(), "");
    EXPECT_EQ(r.ToBytes().size(), 7u);  // the whole content, whatever was read

    // A message buffer positioned after its 2-byte id.
    ByteBuffer msg(Bytes{0x27, 0x11, 5, 0, 0, 0});
    msg.Seek(2);
    EXPECT_EQ(msg.ReadInt(), 5);
}

TEST(ByteBuffer, FailuresThrowAndChangeNothing) {
    ByteBuffer r(Bytes{1, 2, 3});
    // Four bytes are needed and three are there. The position stays at 0, so a caller can still
    // read the data another way.
    EXPECT_THROW(r.ReadInt(), ByteBufferError);
    EXPECT_EQ(r.Position(), 0u);
    ByteBuffer s(Bytes{5, 0, 'a'});  // says 5 bytes, has 1
    EXPECT_THROW(s.ReadString(), ByteBufferError);
    // The 2-byte length had to be read before the shortage could show, yet the position is back in
    // front of it.
    EXPECT_EQ(s.Position(), 0u);
    EXPECT_THROW(r.WriteByte(1), ByteBufferError);     // made for reading
    EXPECT_THROW(ByteBuffer().ReadByte(), ByteBufferError);  // made for writing

    ByteBuffer w;
    // One more than a 16-bit length can hold. The check comes before any output, so not even a
    // length prefix is left behind. The longest allowed string, 65535 bytes, takes 65537 with its
    // prefix.
    EXPECT_THROW(w.WriteString(std::string(65536, 'x')), ByteBufferError);
    EXPECT_TRUE(w.ToBytes().empty());
    w.WriteString(std::string(65535, 'x'));
    EXPECT_EQ(w.ToBytes().size(), 65537u);
    w.Close();
    EXPECT_THROW(w.ToBytes(), ByteBufferError);
    EXPECT_THROW(w.WriteByte(1), ByteBufferError);
}

class ByteBufferLua : public ash::bind::testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        ash::bind::Registry reg(L);
        AshBindModule_ByteBuffer(reg);
    }
    // Runs the script on a new buffer named b and returns everything it wrote.
    Bytes Written(const std::string& body) { return Eval<Bytes>("local b = ByteBuffer.New() " + body + " return b:ToBytes()"); }
};

// The socket link's received buffers are views of bytes kept beside them.
TEST(ByteBuffer, AViewReadsBytesItDoesNotOwnAndACopyOwnsThem) {
    Bytes bytes{0x03, 0xE8, 7, 0, 0, 0, 9};
    ByteBuffer view;
    // Starts reading at offset 2 while Length still counts all 7 bytes. The ReadInt below uses
    // offsets 2 to 5 and leaves the position at 6, which the copy takes over.
    view.AssignView(bytes, 2);
    EXPECT_TRUE(view.IsView());
    EXPECT_EQ(view.Length(), 7u);
    EXPECT_EQ(view.ReadInt(), 7);
    ByteBuffer copy(view);
    EXPECT_FALSE(copy.IsView());
    // Refilling to the same size keeps the vector's storage in place, so the view still points at
    // valid memory and sees the new values.
    bytes.assign(bytes.size(), 0xFF);  // the view sees what its bytes hold; the copy kept its own
    EXPECT_EQ(view.ReadByte(), 0xFF);
    EXPECT_EQ(copy.Position(), 6u);
    EXPECT_EQ(copy.ReadByte(), 9);
    EXPECT_EQ(copy.ToBytes(), (Bytes{0x03, 0xE8, 7, 0, 0, 0, 9}));
    EXPECT_THROW(copy.ReadByte(), ByteBufferError);
    EXPECT_THROW(view.WriteByte(1), ByteBufferError) << "a view is for reading";

    ByteBuffer empty;
    empty.AssignView({}, 2);
    // The requested offset of 2 lies past the end of an empty buffer, and the position ends up at
    // 0.
    EXPECT_EQ(empty.Position(), 0u);
    EXPECT_EQ(empty.ReadBuffer(), "");
    EXPECT_THROW(empty.ReadByte(), ByteBufferError);
}

TEST_F(ByteBufferLua, ScriptWritesAreByteExact) {
    EXPECT_EQ(Written("b:WriteShort(10001)"), (Bytes{0x11, 0x27}));
    EXPECT_EQ(Written("b:WriteShort(-1)"), (Bytes{0xFF, 0xFF}));
    // A script may give the same 32 bits as unsigned or as signed: 0xFFFFFFFF and -1 both write
    // four FF bytes. WriteByte below treats 255 and -1 alike.
    EXPECT_EQ(Written("b:WriteInt(0xFFFFFFFF) b:WriteInt(-1)"), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Written("b:WriteByte(-1) b:WriteByte(255)"), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(Written("b:WriteFloat(1) b:WriteLong(-2)"),
              (Bytes{0x3F, 0x80, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Written("b:WriteString('h\\0i') b:WriteBuffer('\\1') b:WriteBytes({2, 3})"),
              (Bytes{3, 0, 'h', 0, 'i', 1, 2, 3}));

    // A value that needs more bits is refused, not cut down: 65536 is the first too large for a
    // short, as 256 is for a byte.
    EXPECT_THAT(Exec("ByteBuffer.New():WriteShort(65536)"), HasSubstr("WriteShort: 65536 does not fit"));
    EXPECT_THAT(Exec("ByteBuffer.New():WriteByte(256)"), HasSubstr("does not fit"));
    EXPECT_THAT(Exec("ByteBuffer.New():WriteString(string.rep('x', 65536))"), HasSubstr("16-bit length"));
}

TEST_F(ByteBufferLua, ScriptReadsAndNativeHandOver) {
    // Lua's escapes are decimal: \63\128 is 3F 80, the start of 1.0f.
    EXPECT_EQ(Eval<double>("return ByteBuffer.New('\\63\\128\\0\\0'):ReadFloat()"), 1.0);
    EXPECT_EQ(Eval<int>("return ByteBuffer('\\1\\0\\0\\0'):ReadInt()"), 1);
    EXPECT_EQ(Eval<std::string>("local r = ByteBuffer.New('\\2\\0hi\\0\\9') return r:ReadString() .. r:ReadBuffer()"),
              std::string("hi\0\t", 4));
    EXPECT_THAT(Exec("ByteBuffer.New('\\1'):ReadInt()"), HasSubstr("ReadInt: needs 4 bytes, 1 left"));
    EXPECT_EQ(Eval<bool>("return Ashframe.ByteBuffer == ByteBuffer"), true);

    // A buffer made natively reaches the script (and back) as the same object.
    auto native = std::make_shared<ByteBuffer>(Bytes{0x11, 0x27, 7});
    native->Seek(2);
    ash::bind::Push(L, native);
    lua_setglobal(L, "msg");
    ash::bind::Push(L, native);
    lua_setglobal(L, "same");
    // The read position belongs to the shared object, so the script carries on from the native
    // Seek(2) and reads the third byte.
    EXPECT_EQ(Eval<bool>("return rawequal(msg, same) and msg:ReadByte() == 7"), true);
    EXPECT_EQ(Eval<std::shared_ptr<ByteBuffer>>("return msg"), native);

    // Once Lua has collected its userdata, pushing again makes a fresh one that keeps the buffer
    // alive on its own.
    Run("msg, same = nil, nil collectgarbage() collectgarbage()");
    ash::bind::Push(L, native);
    lua_setglobal(L, "again");
    // Gives up the native reference, so only the script's userdata keeps the buffer alive through
    // the collection that follows.
    native.reset();
    EXPECT_EQ(Eval<int>("collectgarbage() return #again:ToBytes()"), 3);

    Run("local b = ByteBuffer.New() b:WriteInt(1) b:Close() ok, err = pcall(b.ToBytes, b)");
    EXPECT_THAT(Eval<std::string>("return err"), HasSubstr("closed"));
}

TEST(ByteBufferCatalogue, ModulesAppearInTheCatalogue) {
    auto cat = nlohmann::json::parse(ash::bind::CatalogueJson());
    bool found = false;
    for (const auto& c : cat["classes"]) {
        if (c["name"] != "Ashframe.ByteBuffer") continue;
        found = true;
        std::vector<std::string> names;
        for (const auto& m : c["members"]) names.push_back(m["name"]);
        // Each listed operation must be present; further members don't fail the test.
        for (const char* op : {"Close", "WriteByte", "WriteInt", "WriteShort", "WriteLong", "WriteFloat", "WriteDouble",
                               "WriteString", "WriteBytes", "WriteBuffer", "ReadByte", "ReadInt", "ReadShort",
                               "ReadLong", "ReadFloat", "ReadDouble", "ReadString", "ReadBytes", "ReadBuffer",
                               "ToBytes", "Flush", "New"})
            EXPECT_THAT(names, ::testing::Contains(op));
    }
    // Without this the test would pass when the class is missing, since the checks inside the loop
    // would never run.
    EXPECT_TRUE(found);
}

}  // namespace
