// Hostile content: nesting, sizes and dependency chains beyond the documented limits are refused
// with the limit named, never by exhausting the stack or the memory.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_decode.h"
#include "engine/assets/asset_json.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/assets/bundle_manifest.h"
#include "engine/assets/template_asset.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace {

using namespace bundletest;

// A template whose top object has a chain of `depth` - 1 nested children.
std::string NestedTemplate(size_t depth) {
    // Every object level opens two JSON levels, the object and its children array, so a depth of
    // 257 makes 514 JSON levels. That stays under the 1024-level limit and reaches the
    // object-depth limit instead, while 40000 trips the JSON limit first.
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += R"({"name":"n","children":[)";
    for (size_t i = 0; i < depth; ++i) s += "]}";
    return s;
}

// A template with `n` objects: the top one and n - 1 children of it.
std::string WideTemplate(size_t n) {
    std::string s = R"({"name":"top","children":[)";
    // Counting starts at 1 because the top object is one of the n. The first child goes without a
    // comma, so n = 3 gives [{},{}].
    for (size_t i = 1; i < n; ++i) s += i == 1 ? "{}" : ",{}";
    return s + "]}";
}

// The innermost array is empty: a depth of 3 gives [[[]]].
std::string NestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ContentLimits, DeepOrHugeJsonIsRefusedWithTheLimit) {
    struct Case {
        const char* what;
        std::string type, bytes, reason;
    };
    // The expected reason names the limit that must fire, since several limits guard the same
    // input. Each payload passes its limit by nesting or by object count, and is otherwise
    // well-formed JSON.
    const std::vector<Case> refused{
        {"40,000 nested children", "Template", NestedTemplate(40000), "1024 levels"},
        {"257 nested objects", "Template", NestedTemplate(257), "deeper than 256"},
        {"too many objects", "Template", WideTemplate(ash::TemplateAsset::kMaxObjects + 1), "more than 65536 objects"},
        {"50,000 nested arrays in a field", "Template",
         R"({"components":[{"type":"X","fields":{"v":)" + NestedArrays(50000) + "}}]}", "1024 levels"},
        {"nested arrays in a material", "Material", R"({"shader":"s","properties":)" + NestedArrays(50000) + "}",
         "1024 levels"},
        {"nested arrays in skeleton data", "SkeletonData", R"({"armature":)" + NestedArrays(50000) + "}", "1024 levels"},
        {"nested arrays in the bundle manifest", "AssetBundleManifest", R"({"bundles":)" + NestedArrays(50000) + "}",
         "1024 levels"},
    };
    // A null result alone could come from some unrelated decode failure, so the reason text is
    // checked as well. The string is fresh in each round, so no message carries over from the case
    // before.
    for (const auto& c : refused) {
        std::string why;
        EXPECT_EQ(ash::DecodeAsset(c.type, "x", c.bytes, {}, &why), nullptr) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    // Strings may hold brackets freely.
    EXPECT_FALSE(ash::JsonNestsDeeperThan("[\"" + std::string(5000, '[') + "\\\"\"]", 2));
}

TEST(ContentLimits, TemplatesAtTheLimitsStillBuild) {
    ash::World world;
    std::string why;
    // The cast gives null both for a failed decode and for an asset of another type, so the
    // assertion below covers both.
    auto deep = std::dynamic_pointer_cast<ash::TemplateAsset>(
        ash::DecodeAsset("Template", "deep", NestedTemplate(ash::TemplateAsset::kMaxDepth), {}, &why));
    ASSERT_TRUE(deep) << why;
    ash::SceneObject* o = deep->Instantiate();
    ASSERT_NE(o, nullptr);
    // Starts at 1 for the top object. The walk follows the only child down and stops at the
    // innermost object, which has none.
    size_t levels = 1;
    while (o->childCount() == 1) {
        o = o->GetChild(0);
        ++levels;
    }
    EXPECT_EQ(levels, ash::TemplateAsset::kMaxDepth);

    auto wide = ash::DecodeAsset("Template", "wide", WideTemplate(ash::TemplateAsset::kMaxObjects), {}, &why);
    EXPECT_TRUE(wide) << why;

    // A field value nested just within the JSON limit is read, copied and walked safely.
    const size_t arrays = ash::kMaxJsonDepth - 4;
    // Four levels wrap the value: the outer object, the components array, the component object and
    // the fields object. With kMaxJsonDepth - 4 arrays inside them, the total lands exactly on the
    // limit.
    auto nested = std::dynamic_pointer_cast<ash::TemplateAsset>(ash::DecodeAsset(
        "Template", "nested", R"({"components":[{"type":"X","fields":{"v":)" + NestedArrays(arrays) + "}}]}", {}, &why));
    ASSERT_TRUE(nested) << why;
    ash::LogCapture log;
    EXPECT_NE(nested->Instantiate(), nullptr);
}

TEST(ContentLimits, BundleIndexNestingRefusesTheBundle) {
    std::string why;
    // The nesting sits in index.json itself, so opening the bundle has to fail, before any asset
    // is asked for.
    auto b = ash::AssetBundle::OpenMemory(Zip({{"index.json", R"({"assets":)" + NestedArrays(50000) + "}"}}), "deep.cask3d", &why);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(why.find("1024 levels"), std::string::npos) << why;
}

// A manifest whose bundles form one chain b0 -> b1 -> ... -> b(n-1).
std::shared_ptr<ash::AssetBundleManifest> Chain(size_t n) {
    std::vector<ash::AssetBundleManifest::Entry> entries;
    for (size_t i = 0; i < n; ++i) {
        ash::AssetBundleManifest::Entry e{"b" + std::to_string(i) + ".cask3d", {}};
        // The last bundle gets no dependency, so Chain(3) is b0 -> b1 -> b2. Writing i + 1 < n
        // rather than i < n - 1 keeps the unsigned arithmetic from wrapping when n is 0.
        if (i + 1 < n) e.dependencies.push_back("b" + std::to_string(i + 1) + ".cask3d");
        entries.push_back(std::move(e));
    }
    return ash::AssetBundleManifest::FromEntries(std::move(entries));
}

TEST(ContentLimits, LongDependencyChainsStopAtTheCap) {
    ash::LogCapture log;
    const size_t cap = ash::AssetBundleManifest::kMaxDependencyChain;
    // cap + 1 bundles are joined by exactly cap links, the longest chain that passes without a
    // message. This half must run first, because the log capture is shared and the longer chain
    // below does write the message.
    auto within = Chain(cap + 1);
    EXPECT_EQ(within->GetAllDependencies("b0.cask3d").size(), cap);
    EXPECT_EQ(within->GetLoadOrder("b0.cask3d").front(), "b" + std::to_string(cap) + ".cask3d");
    EXPECT_FALSE(log.Contains("longer than"));

    auto chain = Chain(100000);
    auto deps = chain->GetAllDependencies("b0.cask3d");
    // The result is cut rather than emptied: it keeps the nearest cap dependencies, b1 up to
    // b(cap), nearest first.
    ASSERT_EQ(deps.size(), cap);
    EXPECT_EQ(deps.front(), "b1.cask3d");
    EXPECT_EQ(deps.back(), "b" + std::to_string(cap) + ".cask3d");
    EXPECT_TRUE(log.Contains("longer than " + std::to_string(cap) + " links"));
    // Dependencies come before the bundles that need them.
    auto order = chain->GetLoadOrder("b0.cask3d");
    // One more than the dependency list, because the load order also holds the requested bundle,
    // at its end.
    ASSERT_EQ(order.size(), cap + 1);
    EXPECT_EQ(order.front(), "b" + std::to_string(cap) + ".cask3d");
    EXPECT_EQ(order.back(), "b0.cask3d");
}

TEST(ContentLimits, LoadOrderPutsEveryDependencyFirstOnceEach) {
    // The graph has two cycles, a-b and b-d, and d is shared by b and c. Going depth first from a:
    // b leads to d, whose dependency b is already under way, so d comes out first, then b; c finds
    // d done and follows, and a closes the list.
    auto m = ash::AssetBundleManifest::Parse(R"({"bundles":[
        {"name":"a","dependencies":["b","c"]},
        {"name":"b","dependencies":["d","a"]},
        {"name":"c","dependencies":["d"]},
        {"name":"d","dependencies":["b"]}]})");
    EXPECT_EQ(m->GetLoadOrder("a"), (std::vector<std::string>{"d", "b", "c", "a"}));
    // A name the manifest does not list still yields itself, with nothing before it.
    EXPECT_EQ(m->GetLoadOrder("unknown"), (std::vector<std::string>{"unknown"}));
}

// ---- declared entry sizes ----------------------------------------------------------------------

void Put32(std::string& s, size_t at, uint32_t v) {
    // Zip fields are little-endian: 0xfffffff0 becomes the bytes f0 ff ff ff. The caller must make
    // sure that four bytes exist at the offset.
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Rewrites the uncompressed size of the entry `name` in its local header and in the central
// directory, as a hostile archive would declare it.
std::string DeclareSize(std::string zip, const std::string& name, uint32_t size) {
    // 46 bytes is the fixed part of a central directory header, so this bound keeps every read and
    // write below inside the string. Names are compared as prefixes, so `name` must not begin
    // another entry's name.
    for (size_t at = 0; at + 46 < zip.size(); ++at) {
        // In a local header the uncompressed size is at offset 22 and the name at 30; in the
        // central directory they are at 24 and 46. The compressed sizes keep their real values.
        if (std::memcmp(zip.data() + at, "PK\3\4", 4) == 0 && zip.compare(at + 30, name.size(), name) == 0)
            Put32(zip, at + 22, size);
        if (std::memcmp(zip.data() + at, "PK\1\2", 4) == 0 && zip.compare(at + 46, name.size(), name) == 0)
            Put32(zip, at + 24, size);
    }
    return zip;
}

// A one-entry archive compressed with deflate.
std::string DeflatedZip(const std::string& name, const std::string& bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    // zip_close gives up the archive's reference to the source. This extra one keeps the buffer
    // alive so that the finished bytes can be read afterwards; the zip_source_free at the end
    // releases it.
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    // libzip does not copy the data here and reads it only in zip_close, so `bytes` has to live
    // until then.
    zip_int64_t i = zip_file_add(z, name.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9);
    zip_close(z);
    zip_stat_t st;
    zip_source_stat(out, &st);
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_source_open(out);
    zip_source_read(out, data.data(), data.size());
    zip_source_close(out);
    zip_source_free(out);
    return data;
}

TEST(ContentLimits, DeclaredEntrySizesBeyondTheArchiveRefuseTheBundle) {
    // The additional pair of braces makes "assets" an array holding one object.
    const std::string index = nlohmann::json{{"assets", {{{"name", "t"}, {"type", "TextAsset"}, {"entry", "t"}}}}}.dump();
    struct Case {
        const char* what;
        std::string zip;
    };
    // Sixteen bytes below 4 GiB. The value 0xffffffff would instead tell a zip reader to look for
    // the size in a Zip64 record.
    const uint32_t k4GiB = 0xfffffff0u;
    const std::vector<Case> cases{
        {"a stored entry declaring 4 GiB", DeclareSize(Zip({{"index.json", index}, {"t", "tiny"}}), "t", k4GiB)},
        {"a stored index declaring 4 GiB", DeclareSize(Zip({{"index.json", index}, {"t", "tiny"}}), "index.json", k4GiB)},
        {"a deflated entry declaring 4 GiB", DeclareSize(DeflatedZip("index.json", index), "index.json", k4GiB)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        ASSERT_LT(c.zip.size(), 1024u) << c.what;
        std::string why;
        EXPECT_EQ(ash::AssetBundle::OpenMemory(c.zip, "hostile.cask3d", &why), nullptr) << c.what;
        EXPECT_NE(why.find("declares"), std::string::npos) << c.what << ": " << why;
        // Cleared so that the file check cannot pass on the message left by the memory check.
        why.clear();
        EXPECT_EQ(ash::AssetBundle::OpenFile(dir.Write("hostile.cask3d", c.zip), &why), nullptr) << c.what;
        EXPECT_NE(why.find("declares"), std::string::npos) << c.what << ": " << why;
    }
    // The honest archive opens.
    std::string why;
    // Same index and entry as the first two cases with the sizes left alone, so the refusals above
    // come from the declared size and not from the content.
    auto ok = ash::AssetBundle::OpenMemory(Zip({{"index.json", index}, {"t", "tiny"}}), "ok.cask3d", &why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(ok->ReadAsset("t"), "tiny");
}

}  // namespace
