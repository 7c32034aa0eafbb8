/*
 * Builds in memory the three inputs the skeleton reader takes: skeleton JSON, atlas JSON and the
 * atlas image. Ske and Tex put the same name into their texts, and Atlas paints the rectangles
 * that Tex lists, so a moved region has to be changed in both. The tests compare against poses,
 * frame times and texture coordinates worked out from these numbers, so a changed value here
 * shifts expected results there.
 */
#pragma once
// A small DragonBones export for tests: "hero" with four bones, an image, a weighted mesh, a
// bounding box, a child armature and three clips, plus its atlas (64 x 32 pixels).

#include <string>

#include "engine/assets/texture.h"

namespace skeleton_fixture {

// Bones: root; body at (0, -20) under root; arm at (10, 0) under body, length 20; hand at
// (20, 0) under arm. Frame rate 30.
inline std::string Ske(const std::string& name = "hero") {
    // In weights a bone count comes first, then bone and weight pairs: 1,2,1 is one bone, number 2
    // (arm), at weight 1. bonePose gives a bone number and six matrix values, ending in its
    // position, so arm was bound at (10, -20) and hand at (30, -20), the same places as in the
    // setup pose.
    std::string s = R"({"version":"5.5","name":"NAME","frameRate":24,"armature":[
 {"name":"NAME","frameRate":30,"type":"Armature",
  "bone":[{"name":"root"},{"name":"body","parent":"root","transform":{"y":-20}},
          {"name":"arm","parent":"body","length":20,"transform":{"x":10}},
          {"name":"hand","parent":"arm","transform":{"x":20}}],
  "slot":[{"name":"body","parent":"body"},{"name":"arm","parent":"arm","color":{"aM":50}},
          {"name":"hitbox","parent":"body"},{"name":"prop","parent":"hand","blendMode":"add"}],
  "skin":[{"slot":[
     {"name":"body","display":[{"name":"body"},{"name":"body_alt"}]},
     {"name":"arm","display":[{"type":"mesh","name":"armmesh",
        "vertices":[0,-4,20,-4,20,4,0,4],"uvs":[0,0,1,0,1,1,0,1],"triangles":[0,1,2,0,2,3],
        "weights":[1,2,1, 1,3,1, 1,3,1, 1,2,1],
        "slotPose":[1,0,0,1,10,-20],"bonePose":[2,1,0,0,1,10,-20, 3,1,0,0,1,30,-20]}]},
     {"name":"hitbox","display":[{"type":"boundingBox","subType":"rectangle","width":16,"height":32}]},
     {"name":"prop","display":[{"type":"armature","name":"spark"}]}]}],
  "animation":[
   {"name":"idle","duration":30,"playTimes":0,
    "frame":[{"duration":10},{"duration":10,"events":[{"name":"hit","bone":"arm","ints":[7]}]},{"duration":10,"sound":"step"}],
    "bone":[{"name":"arm","rotateFrame":[{"duration":15,"tweenEasing":0,"rotate":0},{"duration":15,"tweenEasing":0,"rotate":90},{"duration":0,"rotate":0}]}]},
   {"name":"walk","duration":10,"playTimes":2,"fadeInTime":0.2,
    "bone":[{"name":"body","translateFrame":[{"duration":10,"tweenEasing":0,"x":0},{"duration":0,"x":30}]}],
    "slot":[{"name":"body","displayFrame":[{"duration":5,"value":0},{"duration":5,"value":1}]}],
    "ffd":[{"name":"armmesh","slot":"arm","frame":[{"duration":10,"tweenEasing":0},{"duration":0,"offset":2,"vertices":[0,10]}]}],
    "zOrder":{"frame":[{"duration":5},{"duration":5,"zOrder":[0,1]}]}},
   {"name":"spin","duration":20,"playTimes":1,
    "bone":[{"name":"arm","rotateFrame":[{"duration":10,"tweenEasing":0,"rotate":170},{"duration":10,"tweenEasing":0,"rotate":-170},{"duration":0,"rotate":-170}]}]}
  ]},
 {"name":"spark","bone":[{"name":"root"}],"slot":[{"name":"s","parent":"root"}],
  "skin":[{"slot":[{"name":"s","display":[{"name":"spark"}]}]}],
  "animation":[{"name":"flicker","duration":4,"playTimes":0}]}
]})";
    // The search starts again at the front after a replacement and the loop ends once no NAME is
    // left, so the new name must not contain NAME itself.
    for (size_t p; (p = s.find("NAME")) != std::string::npos;) s.replace(p, 4, name);
    return s;
}

// Spark is listed upright as 8 x 16 but marked rotated, so in the image it takes 16 x 8 pixels,
// from x 48 to 63. body_alt shares body's rectangle, which lets a test switch displays without
// more pixels.
inline std::string Tex(const std::string& name = "hero") {
    return R"({"name":")" + name + R"(","imagePath":")" + name + R"(_tex.png","width":64,"height":32,"SubTexture":[
 {"name":"body","x":0,"y":0,"width":16,"height":32},
 {"name":"body_alt","x":0,"y":0,"width":16,"height":32},
 {"name":"armmesh","x":16,"y":0,"width":32,"height":8},
 {"name":"spark","x":48,"y":0,"width":8,"height":16,"rotated":true}]})";
}

/// The atlas image: body red, arm mesh green, spark blue (rotated region), the rest clear.
inline std::shared_ptr<ash::Texture> Atlas() {
    auto t = std::make_shared<ash::Texture>(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const int top = 31 - y;  // atlas rows count from the top
            ash::Color c = ash::Color::clear();
            if (x < 16) c = {1, 0, 0, 1};
            else if (x < 48 && top < 8) c = {0, 1, 0, 1};
            else if (x >= 48 && top < 8) c = {0, 0, 1, 1};
            t->SetPixel(x, y, c);
        }
    return t;
}

}  // namespace skeleton_fixture
