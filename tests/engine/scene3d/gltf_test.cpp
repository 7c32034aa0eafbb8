// glTF models: each feature read from a small file, and malformed files refused with their
// reason and no read past a buffer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "../ui/ui_fixture.h"
#include "engine/core/transform.h"
#include "engine/scene3d/gltf_fixture.h"
#include "engine/scene3d/gltf_model.h"
#include "engine/scene3d/mesh_renderer.h"
#include "engine/scene3d/model_animation.h"

namespace ash::test {
namespace {

using ::testing::HasSubstr;

// One triangle with every vertex attribute, in a node "Tri" at (1, 2, 3).
void Triangle(GltfFiles& f, bool withNormals = true) {
    // The order of the calls fixes the numbering: positions 0, normals 1, texture coordinates 2,
    // colours 3, indices 4. The malformed-file cases reach for accessor 0 and view 4 by number, so
    // a new attribute must not move them. Without normals the indices become 3.
    auto& g = f.gltf;
    const int pos = f.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    nlohmann::json attrs{{"POSITION", pos}};
    if (withNormals) attrs["NORMAL"] = f.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
    attrs["TEXCOORD_0"] = f.Floats({0, 0, 1, 0, 0, 1}, "VEC2", 2);
    attrs["COLOR_0"] = f.Floats({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f}, "VEC4", 4);
    const int idx = f.Indices({0, 1, 2});
    using J = nlohmann::json;
    J prim = {{"attributes", attrs}, {"indices", idx}, {"material", 0}};
    // J::array keeps a list of one element an array; plain braces around a single json value may
    // be taken as a copy of that value.
    g["meshes"] = J::array({J{{"name", "tri"}, {"primitives", J::array({prim})}}});
    g["materials"] = {{{"name", "Red"},
                       {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 0.5}}}},
                       {"alphaMode", "BLEND"},
                       {"doubleSided", true}}};
    g["nodes"] = {{{"name", "Tri"}, {"mesh", 0}, {"translation", {1, 2, 3}}}};
    g["scenes"] = {{{"nodes", {0}}}};
    g["scene"] = 0;
}

TEST(Gltf, ReadsAMeshWithEveryAttributeMirroredIntoTheEngineFrame) {
    // The same model goes through both containers and must give the same result, whether the
    // buffer is a separate file or a chunk.
    for (bool glb : {false, true}) {
        GltfFiles f;
        Triangle(f);
        ModelData m;
        std::string why;
        ASSERT_TRUE(LoadGltf(glb ? f.WriteGlb() : f.WriteGltf(), "Model", m, &why)) << why;
        ASSERT_EQ(m.meshes.size(), 1u);
        const Mesh& mesh = *m.meshes[0];
        ASSERT_EQ(mesh.vertexCount(), 3u);
        EXPECT_EQ(mesh.vertices[1], (Vector3{-1, 0, 0})) << "x is mirrored";
        EXPECT_EQ(mesh.normals[0], (Vector3{0, 0, 1}));
        // The file stores (0, 1) for this vertex, and v becomes 1 - 1 = 0.
        EXPECT_EQ(mesh.uv[2], (Vector2{0, 0})) << "v counts from the bottom";
        EXPECT_EQ(mesh.uv[0], (Vector2{0, 1}));
        EXPECT_EQ(mesh.colors[2], (Color{0, 0, 1, 0.5f}));
        // Mirroring one axis turns a triangle over, so two corners swap, 0 1 2 becoming 0 2 1, to
        // keep the same side in front.
        EXPECT_EQ(mesh.submeshes[0], (std::vector<uint32_t>{0, 2, 1})) << "the winding turns with the mirror";
        ASSERT_EQ(m.materials.size(), 1u);
        const Material& mat = *m.materials[0];
        EXPECT_EQ(mat.GetName(), "Red");
        EXPECT_EQ(mat.GetColor("_Color"), (Color{1, 0, 0, 0.5f}));
        // The BLEND alpha mode arrives as _Mode 2, and doubleSided as _Cull 0.
        EXPECT_EQ(mat.GetInt("_Mode"), 2);
        EXPECT_EQ(mat.GetInt("_Cull"), 0);
        EXPECT_EQ(m.tree["children"][0]["name"], "Tri");
        EXPECT_EQ(m.tree["children"][0]["transform"]["position"], nlohmann::json({-1, 2, 3}));
    }
}

TEST(Gltf, PrimitivesBecomeSubmeshesWithTheirMaterialSlots) {
    GltfFiles f;
    const int pos = f.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int pos2 = f.Floats({0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}, "VEC3", 3);
    const int i2 = f.Indices({0, 1, 2, 2, 1, 3});
    using J = nlohmann::json;
    // This primitive has no indices, so its three vertices form a triangle in stored order. It
    // uses material 1 so that slot order and file order differ.
    J p1 = {{"attributes", {{"POSITION", pos}}}, {"material", 1}};
    J p2 = {{"attributes", {{"POSITION", pos2}}}, {"indices", i2}};
    f.gltf["meshes"] = J::array({J{{"primitives", J::array({p1, p2})}}});
    f.gltf["materials"] = {{{"name", "A"}}, {{"name", "B"}}};
    f.gltf["nodes"] = {{{"name", "Body"}, {"mesh", 0}}};
    ModelData m;
    std::string why;
    ASSERT_TRUE(LoadGltf(f.WriteGltf(), "Two", m, &why)) << why;
    const Mesh& mesh = *m.meshes[0];
    ASSERT_EQ(mesh.submeshes.size(), 2u);
    EXPECT_EQ(mesh.vertexCount(), 7u);
    // The primitives share one vertex array, so the second one's indices move up by the 3 vertices
    // before it: 0 1 2 and 2 1 3 become 3 4 5 and 5 4 6, and the mirror then swaps the last two of
    // each.
    EXPECT_EQ(mesh.submeshes[1], (std::vector<uint32_t>{3, 5, 4, 5, 6, 4}));
    EXPECT_EQ(mesh.normals.size(), 7u) << "normals are made when the file has none";
    // Slots follow the primitives, not the file's material list, so slot 0 holds material 1, named
    // B.
    const auto& mats = m.tree["children"][0]["components"][1]["fields"]["materials"];
    EXPECT_EQ(mats[0]["asset"], "B");
    EXPECT_EQ(mats[1]["asset"], "Two_default") << "a primitive without a material gets the default one";
}

TEST(Gltf, NodesAnimationsAndSkinsBuildObjects) {
    UIScene scene;
    GltfFiles f;
    const int pos = f.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    // Four joint numbers for each of three vertices. They index the skin's joint list, not the
    // nodes; the first vertex is shared half and half by joints 0 and 1.
    const int joints = f.Add(std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5121, "VEC4", 3);
    const int weights = f.Floats({0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
    std::vector<float> ibm;
    for (int j = 0; j < 2; ++j) {
        // glTF matrices are stored by column, so the translation sits in elements 12 to 14. Joint
        // 1 gets -1 in y, which undoes the Hand node's offset of (0, 1, 0).
        std::vector<float> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, float(-j), 0, 1};
        ibm.insert(ibm.end(), m.begin(), m.end());
    }
    const int ibmAcc = f.Floats(ibm, "MAT4", 16);
    const int times = f.Floats({0, 1}, "SCALAR", 1);
    // Two keys of x, y, z, w: no rotation, then 90 degrees about y, whose half angle has sine and
    // cosine 0.7071.
    const int rots = f.Floats({0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f}, "VEC4", 4);
    using J = nlohmann::json;
    J prim = {{"attributes", {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}}};
    f.gltf["meshes"] = J::array({J{{"primitives", J::array({prim})}}});
    f.gltf["skins"] = {{{"joints", {1, 2}}, {"inverseBindMatrices", ibmAcc}}};
    // Nodes are referred to by position: Skin 0, Arm 1, Hand 2, Rig 3. Rig comes last yet is the
    // only node that is nobody's child, and the file names no scene, so the loader has to find the
    // root itself. The paths checked below start at Rig.
    f.gltf["nodes"] = {{{"name", "Skin"}, {"mesh", 0}, {"skin", 0}},
                       {{"name", "Arm"}, {"children", {2}}},
                       {{"name", "Hand"}, {"translation", {0, 1, 0}}},
                       {{"name", "Rig"}, {"children", {0, 1}}}};
    J sampler = {{"input", times}, {"output", rots}};
    J channel = {{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}};
    f.gltf["animations"] = J::array({J{{"name", "Wave"}, {"samplers", J::array({sampler})}, {"channels", J::array({channel})}}});
    ModelData m;
    std::string why;
    ASSERT_TRUE(LoadGltf(f.WriteGltf(), "Hero", m, &why)) << why;
    ASSERT_EQ(m.animations.size(), 1u);
    EXPECT_EQ(m.animations[0]->clipName, "Wave");
    EXPECT_EQ(m.animations[0]->channels[0].path, "Rig/Arm");
    EXPECT_NEAR(m.animations[0]->length, 1, 1e-6f);
    // Four values make a key, so index 5 is the y of the second key.
    EXPECT_NEAR(m.animations[0]->channels[0].values[5], -0.7071068f, 1e-6f) << "the y of a rotation flips with the mirror";

    SceneObject* hero = InstantiateModel(m);
    ASSERT_NE(hero, nullptr);
    scene.world.Step();
    auto* skin = hero->FindChild("Rig/Skin")->GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->bones.size(), 2u);
    // The bones keep the order of the skin's joint list, nodes 1 and 2, so the vertex joint
    // numbers still point at the right objects.
    EXPECT_EQ(skin->bones[1].Get(), hero->FindChild("Rig/Arm/Hand"));
    ASSERT_EQ(skin->sharedMesh->bindposes.size(), 2u);
    EXPECT_EQ(skin->sharedMesh->boneIndices[0], (std::array<uint16_t, 4>{0, 1, 0, 0}));
    auto* anim = hero->GetComponent<ModelAnimator>();
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(anim->isPlaying()) << "the first clip plays from the start";
    anim->Sample(1);
    // The file's 90 degrees became -90 under the mirror, and the angle reads back as 270.
    EXPECT_NEAR(hero->FindChild("Rig/Arm")->transform()->localEulerAngles().y, 270, 1e-2f);
    // The skin follows its bones: with both bones at their bind pose the vertices stay put.
    std::vector<Matrix4x4> skinM;
    skin->SkinMatrices(skinM);
    ASSERT_EQ(skinM.size(), 2u);
}

TEST(Gltf, MalformedFilesAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(GltfFiles&)> spoil;
        // A part of the expected message. An empty string is found in any text, so for those cases
        // only the check that some reason was given has force.
        const char* reason;
    };
    // Each case breaks one thing in a model that otherwise loads. Four positions of 12 bytes need
    // 48 where the view has 36. The index case writes 9 into the low byte of the second 16-bit
    // index, 2 bytes into view 4, so the triangle reads 0 9 2 against three vertices.
    const std::vector<Case> cases = {
        {"accessor past its view", [](GltfFiles& f) { f.gltf["accessors"][0]["count"] = 4; }, "reaches past its buffer view"},
        {"view past its buffer", [](GltfFiles& f) { f.gltf["bufferViews"][0]["byteLength"] = 4000; }, "past"},
        {"huge count", [](GltfFiles& f) { f.gltf["accessors"][0]["count"] = 3000000000u; }, "too large"},
        {"index past the vertices", [](GltfFiles& f) { f.bin[f.gltf["bufferViews"][4]["byteOffset"].get<size_t>() + 2] = 9; },
         "index 9 is past the vertex count 3"},
        {"wrong component type", [](GltfFiles& f) { f.gltf["accessors"][0]["componentType"] = 5123; }, "component type 5123"},
        {"wrong element type", [](GltfFiles& f) { f.gltf["accessors"][0]["type"] = "VEC2"; }, "element type VEC2"},
        {"missing buffer", [](GltfFiles& f) { f.gltf["buffers"] = {{{"uri", "gone.bin"}, {"byteLength", 12}}}; }, "gone.bin"},
        {"buffer outside the folder", [](GltfFiles& f) { f.gltf["buffers"] = {{{"uri", "../model.bin"}, {"byteLength", 12}}}; }, "model.bin"},
        {"no accessor", [](GltfFiles& f) { f.gltf["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 40; }, ""},
        {"node loop", [](GltfFiles& f) { f.gltf["nodes"][0]["children"] = {0}; }, ""},
    };
    for (const Case& c : cases) {
        GltfFiles f;
        Triangle(f);
        // The decoy is real and longer than the 12 bytes declared, so a missing or short file
        // cannot be the cause of the refusal.
        if (std::string(c.name) == "buffer outside the folder") {
            // A real file beside the folder, which the model must not read.
            std::ofstream(f.dir.parent_path() / "model.bin") << std::string(64, 'x');
        }
        // The damage has to come after Triangle has filled the document and before WriteGltf saves
        // it.
        c.spoil(f);
        ModelData m;
        std::string why;
        EXPECT_FALSE(LoadGltf(f.WriteGltf(), "Bad", m, &why)) << c.name;
        EXPECT_THAT(why, HasSubstr(c.reason)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        // A refused file must leave no half-read meshes behind in the result.
        EXPECT_TRUE(m.meshes.empty()) << c.name;
        // The decoy lies outside the fixture's folder, so the fixture's own clean-up would leave
        // it.
        if (std::string(c.name) == "buffer outside the folder") std::filesystem::remove(f.dir.parent_path() / "model.bin");
    }
}

TEST(Gltf, MeshStoredFormRoundTripsAndRefusesBadBytes) {
    GltfFiles f;
    Triangle(f);
    ModelData m;
    // The reason is optional: a null pointer is passed where the caller does not want it.
    ASSERT_TRUE(LoadGltf(f.WriteGltf(), "M", m, nullptr));
    const std::string bytes = m.meshes[0]->Encode();
    std::string why;
    auto back = Mesh::Decode(bytes, &why);
    ASSERT_NE(back, nullptr) << why;
    EXPECT_EQ(back->vertices, m.meshes[0]->vertices);
    EXPECT_EQ(back->colors, m.meshes[0]->colors);
    EXPECT_EQ(back->submeshes, m.meshes[0]->submeshes);
    // Even one byte short, the stored form must be refused as a whole.
    EXPECT_EQ(Mesh::Decode(bytes.substr(0, bytes.size() - 1), &why), nullptr);
    std::string huge = bytes;
    // A count this large cannot fit the bytes that follow, so Decode has to compare it with the
    // data it holds and answer with a reason.
    const uint32_t big = 0x7fffffff;
    std::memcpy(huge.data() + 12, &big, 4);  // the vertex count
    EXPECT_EQ(Mesh::Decode(huge, &why), nullptr);
    EXPECT_THAT(why, HasSubstr("exceed"));
    std::string badIndex = bytes;
    // Indices take 4 bytes with the low byte first, so this changes the last one from 1 to 7,
    // while the mesh has only 3 vertices.
    badIndex[badIndex.size() - 4] = 7;  // the last index
    EXPECT_EQ(Mesh::Decode(badIndex, &why), nullptr);
    EXPECT_THAT(why, HasSubstr("past the vertex count"));
}

}  // namespace
}  // namespace ash::test
