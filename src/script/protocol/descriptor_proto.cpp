/*
 * Turns a compact text table of the descriptor.proto schema into the serialized bytes of a
 * FileDescriptorSet holding that one file. A first pass over the table collects the enum names,
 * and a second encodes each line with small protobuf wire-format writers. Nested records are built
 * from the inside out in strings, because each is written behind its length: fields go into the
 * open message, messages and enums into the file, and the file into the set. The result is built
 * on first request and then shared.
 */
#include "script/protocol/descriptor_proto.h"

#include <cstdint>
#include <set>
#include <sstream>
#include <vector>

namespace ash::proto {
namespace {

// descriptor.proto (proto2, package google.protobuf) in a compact form: "message Name" or
// "enum Name VALUE=n ...", then "label type name number [packed | default=x]" per field.
// Nested types are written with their dotted names.
const char* const kDescriptorProto = R"(
message FileDescriptorSet
 repeated FileDescriptorProto file 1
message FileDescriptorProto
 optional string name 1
 optional string package 2
 repeated string dependency 3
 repeated int32 public_dependency 10
 repeated int32 weak_dependency 11
 repeated DescriptorProto message_type 4
 repeated EnumDescriptorProto enum_type 5
 repeated ServiceDescriptorProto service 6
 repeated FieldDescriptorProto extension 7
 optional FileOptions options 8
 optional SourceCodeInfo source_code_info 9
 optional string syntax 12
message DescriptorProto
 optional string name 1
 repeated FieldDescriptorProto field 2
 repeated FieldDescriptorProto extension 6
 repeated DescriptorProto nested_type 3
 repeated EnumDescriptorProto enum_type 4
 repeated DescriptorProto.ExtensionRange extension_range 5
 repeated OneofDescriptorProto oneof_decl 8
 optional MessageOptions options 7
 repeated DescriptorProto.ReservedRange reserved_range 9
 repeated string reserved_name 10
message DescriptorProto.ExtensionRange
 optional int32 start 1
 optional int32 end 2
 optional ExtensionRangeOptions options 3
message DescriptorProto.ReservedRange
 optional int32 start 1
 optional int32 end 2
message ExtensionRangeOptions
 repeated UninterpretedOption uninterpreted_option 999
enum FieldDescriptorProto.Type TYPE_DOUBLE=1 TYPE_FLOAT=2 TYPE_INT64=3 TYPE_UINT64=4 TYPE_INT32=5 TYPE_FIXED64=6 TYPE_FIXED32=7 TYPE_BOOL=8 TYPE_STRING=9 TYPE_GROUP=10 TYPE_MESSAGE=11 TYPE_BYTES=12 TYPE_UINT32=13 TYPE_ENUM=14 TYPE_SFIXED32=15 TYPE_SFIXED64=16 TYPE_SINT32=17 TYPE_SINT64=18
enum FieldDescriptorProto.Label LABEL_OPTIONAL=1 LABEL_REQUIRED=2 LABEL_REPEATED=3
message FieldDescriptorProto
 optional string name 1
 optional int32 number 3
 optional FieldDescriptorProto.Label label 4
 optional FieldDescriptorProto.Type type 5
 optional string type_name 6
 optional string extendee 2
 optional string default_value 7
 optional int32 oneof_index 9
 optional string json_name 10
 optional FieldOptions options 8
 optional bool proto3_optional 17
message OneofDescriptorProto
 optional string name 1
 optional OneofOptions options 2
message EnumDescriptorProto
 optional string name 1
 repeated EnumValueDescriptorProto value 2
 optional EnumOptions options 3
 repeated EnumDescriptorProto.EnumReservedRange reserved_range 4
 repeated string reserved_name 5
message EnumDescriptorProto.EnumReservedRange
 optional int32 start 1
 optional int32 end 2
message EnumValueDescriptorProto
 optional string name 1
 optional int32 number 2
 optional EnumValueOptions options 3
message ServiceDescriptorProto
 optional string name 1
 repeated MethodDescriptorProto method 2
 optional ServiceOptions options 3
message MethodDescriptorProto
 optional string name 1
 optional string input_type 2
 optional string output_type 3
 optional MethodOptions options 4
 optional bool client_streaming 5 default=false
 optional bool server_streaming 6 default=false
enum FileOptions.OptimizeMode SPEED=1 CODE_SIZE=2 LITE_RUNTIME=3
message FileOptions
 optional string java_package 1
 optional string java_outer_classname 8
 optional bool java_multiple_files 10 default=false
 optional bool java_generate_equals_and_hash 20
 optional bool java_string_check_utf8 27 default=false
 optional FileOptions.OptimizeMode optimize_for 9 default=SPEED
 optional string go_package 11
 optional bool cc_generic_services 16 default=false
 optional bool java_generic_services 17 default=false
 optional bool py_generic_services 18 default=false
 optional bool php_generic_services 42 default=false
 optional bool deprecated 23 default=false
 optional bool cc_enable_arenas 31 default=true
 optional string objc_class_prefix 36
 optional string csharp_namespace 37
 optional string swift_prefix 39
 optional string php_class_prefix 40
 optional string php_namespace 41
 optional string php_metadata_namespace 44
 optional string ruby_package 45
 repeated UninterpretedOption uninterpreted_option 999
message MessageOptions
 optional bool message_set_wire_format 1 default=false
 optional bool no_standard_descriptor_accessor 2 default=false
 optional bool deprecated 3 default=false
 optional bool map_entry 7
 repeated UninterpretedOption uninterpreted_option 999
enum FieldOptions.CType STRING=0 CORD=1 STRING_PIECE=2
enum FieldOptions.JSType JS_NORMAL=0 JS_STRING=1 JS_NUMBER=2
message FieldOptions
 optional FieldOptions.CType ctype 1 default=STRING
 optional bool packed 2
 optional FieldOptions.JSType jstype 6 default=JS_NORMAL
 optional bool lazy 5 default=false
 optional bool deprecated 3 default=false
 optional bool weak 10 default=false
 repeated UninterpretedOption uninterpreted_option 999
message OneofOptions
 repeated UninterpretedOption uninterpreted_option 999
message EnumOptions
 optional bool allow_alias 2
 optional bool deprecated 3 default=false
 repeated UninterpretedOption uninterpreted_option 999
message EnumValueOptions
 optional bool deprecated 1 default=false
 repeated UninterpretedOption uninterpreted_option 999
message ServiceOptions
 optional bool deprecated 33 default=false
 repeated UninterpretedOption uninterpreted_option 999
enum MethodOptions.IdempotencyLevel IDEMPOTENCY_UNKNOWN=0 NO_SIDE_EFFECTS=1 IDEMPOTENT=2
message MethodOptions
 optional bool deprecated 33 default=false
 optional MethodOptions.IdempotencyLevel idempotency_level 34 default=IDEMPOTENCY_UNKNOWN
 repeated UninterpretedOption uninterpreted_option 999
message UninterpretedOption
 repeated UninterpretedOption.NamePart name 2
 optional string identifier_value 3
 optional uint64 positive_int_value 4
 optional int64 negative_int_value 5
 optional double double_value 6
 optional bytes string_value 7
 optional string aggregate_value 8
message UninterpretedOption.NamePart
 required string name_part 1
 required bool is_extension 2
message SourceCodeInfo
 repeated SourceCodeInfo.Location location 1
message SourceCodeInfo.Location
 repeated int32 path 1 packed
 repeated int32 span 2 packed
 optional string leading_comments 3
 optional string trailing_comments 4
 repeated string leading_detached_comments 6
message GeneratedCodeInfo
 repeated GeneratedCodeInfo.Annotation annotation 1
message GeneratedCodeInfo.Annotation
 repeated int32 path 1 packed
 optional string source_file 2
 optional int32 begin 3
 optional int32 end 4
)";

// Writes base-128 groups, lowest first, with the top bit set on all but the last byte. 300 gives
// 0xAC, then 0x02; zero still gives one byte.
void Varint(std::string* out, uint64_t v) {
    while (v >= 0x80) {
        // The cast keeps the low eight bits, so higher bits of v need no masking here; they follow
        // in later rounds.
        out->push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out->push_back(static_cast<char>(v));
}
// The shift binds tighter than the bitwise or, so the low three bits hold the wire type: field 4
// with wire type 2 gives 4 * 8 + 2 = 34, or 0x22.
void Tag(std::string* out, int number, int wire) { Varint(out, static_cast<uint64_t>(number) << 3 | wire); }
// Serves strings and embedded messages alike, since both use wire type 2. The length goes first,
// so s must be complete before the call.
void Bytes(std::string* out, int number, const std::string& s) {
    Tag(out, number, 2);
    Varint(out, s.size());
    out->append(s);
}
// Zero is written out too, so an enum value such as STRING=0 keeps an explicit number. A negative
// value would take ten bytes, as its sign fills all 64 bits.
void Int(std::string* out, int number, int64_t v) {
    Tag(out, number, 0);
    Varint(out, static_cast<uint64_t>(v));
}

// The index in names is the type number itself and must match FieldDescriptorProto.Type in the
// table: "string" is at 9, as in TYPE_STRING=9. Returns 0 for a name not listed, which the caller
// takes as a message or enum reference.
int ScalarType(const std::string& t) {
    static const char* const names[] = {"",       "double",  "float",   "int64",  "uint64", "int32",
                                        "fixed64", "fixed32", "bool",    "string", "group",  "message",
                                        "bytes",  "uint32",  "enum",    "sfixed32", "sfixed64", "sint32",
                                        "sint64"};
    for (int i = 1; i <= 18; ++i)
        if (t == names[i]) return i;
    return 0;
}

// The literal field numbers passed to Bytes and Int below are those the table gives for the
// descriptor messages, so the table describes the very format it is encoded in.
std::string Build() {
    std::set<std::string> enums;
    {
        std::istringstream in(kDescriptorProto);
        std::string kw, name;
        // Enum names are gathered beforehand because a field line shows only a type name, not its
        // kind. This lets a field refer to an enum declared further down.
        while (in >> kw)
            if (kw == "enum" && in >> name) enums.insert(name);
    }
    std::string file, message;
    Bytes(&file, 1, "google/protobuf/descriptor.proto");
    // No syntax field is written, which protobuf reads as proto2; the table's required labels and
    // explicit defaults depend on that.
    Bytes(&file, 2, "google.protobuf");
    // Moves the open message into the file. An empty string means none is open, as at the start or
    // after an enum; an opened one is never empty because its name is written at once.
    auto flush = [&] {
        if (!message.empty()) Bytes(&file, 4, message);
        message.clear();
    };
    std::istringstream lines(kDescriptorProto);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream w(line);
        std::vector<std::string> words;
        for (std::string s; w >> s;) words.push_back(s);
        // The raw string begins with a line break, so its first line has no words.
        if (words.empty()) continue;
        if (words[0] == "message") {
            flush();
            // A dotted name such as DescriptorProto.ExtensionRange is stored whole as a top-level
            // message, not under nested_type. Its full name still reads the same as the references
            // built for type_name.
            Bytes(&message, 1, words[1]);
        } else if (words[0] == "enum") {
            // An enum line ends the message before it, so enums must stand between messages, never
            // among a message's fields.
            flush();
            std::string e;
            Bytes(&e, 1, words[1]);
            for (size_t i = 2; i < words.size(); ++i) {
                size_t eq = words[i].find('=');
                std::string v;
                Bytes(&v, 1, words[i].substr(0, eq));
                Int(&v, 2, std::stoll(words[i].substr(eq + 1)));
                Bytes(&e, 2, v);
            }
            Bytes(&file, 5, e);
        } else {
            // A field line needs at least four words, label, type, name and number, as they are
            // indexed without a check.
            const std::string& label = words[0];
            const std::string& type = words[1];
            std::string f;
            Bytes(&f, 1, words[2]);
            Int(&f, 3, std::stoll(words[3]));
            // Any label other than optional or required is encoded as 3, repeated.
            Int(&f, 4, label == "optional" ? 1 : label == "required" ? 2 : 3);
            int scalar = ScalarType(type);
            if (scalar) {
                Int(&f, 5, scalar);
            } else {
                // Chooses TYPE_ENUM (14) or TYPE_MESSAGE (11). A name missing from the enum set,
                // even a misspelt one, counts as a message. The leading dot in type_name marks it
                // as fully qualified, so it is not resolved relative to the enclosing scope.
                Int(&f, 5, enums.count(type) ? 14 : 11);
                Bytes(&f, 6, ".google.protobuf." + type);
            }
            for (size_t i = 4; i < words.size(); ++i) {
                if (words[i] == "packed") {
                    std::string opts;
                    // Field 2 of FieldOptions is packed, so the options are the bytes 0x10 0x01,
                    // embedded as field 8.
                    Int(&opts, 2, 1);
                    Bytes(&f, 8, opts);
                } else if (words[i].rfind("default=", 0) == 0) {
                    // Defaults are kept as text whatever the field type: default=SPEED stores
                    // "SPEED", the part after the eight-character prefix.
                    Bytes(&f, 7, words[i].substr(8));
                }
            }
            Bytes(&message, 2, f);
        }
    }
    // No header follows the last message, so without this call it would be missing from the file.
    flush();
    std::string set;
    Bytes(&set, 1, file);
    return set;
}

}  // namespace

// The static local is initialised once, even when threads race on the first call, and later calls
// return the same string.
const std::string& DescriptorProtoSet() {
    static const std::string set = Build();
    return set;
}

}  // namespace ash::proto
