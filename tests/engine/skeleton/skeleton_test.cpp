// The skeleton runtime against a small hand-made export (skeleton_fixture.h): data reading and
// its faults, poses computed by hand, rotation wrap-around, inheritance flags, fades, events per
// pass, play counts, the frame cache, child armatures and picking.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "engine/skeleton/armature.h"
#include "engine/skeleton/skeleton_fixture.h"

namespace ash {
namespace {

// A call parses the fixture again, so tests that want several armatures on one data object must
// keep the pointer and pass it to them. The last argument is the file name that reader errors
// carry.
std::shared_ptr<SkeletonData> Hero() {
    return SkeletonData::Parse(skeleton_fixture::Ske(), skeleton_fixture::Tex(), skeleton_fixture::Atlas(), "hero_ske.json");
}

// The translation part of a bone's matrix is its origin in armature space, with the parents
// already applied: hand reads (30, -20) in the setup pose, not its own (20, 0).
Vector2 Pos(const Armature& a, const char* bone) {
    const Affine2D& m = a.boneMatrix(a.data().FindBone(bone));
    return {m.tx, m.ty};
}
float Angle(const Armature& a, const char* bone) {
    const Affine2D& m = a.boneMatrix(a.data().FindBone(bone));
    return std::atan2(m.b, m.a) * kRad2Deg;
}
Vector2 Vertex(const Armature& a, const char* slot, int v) {
    const auto& m = a.meshVertices(a.data().FindSlot(slot));
    return {m.at(size_t(v) * 2), m.at(size_t(v) * 2 + 1)};
}

// A macro, not a function, so that a failure is reported at the line of the test using it. v is
// evaluated twice, and the do/while makes the two checks one statement.
#define EXPECT_NEAR2(v, X, Y)          \
    do {                               \
        EXPECT_NEAR((v).x, X, 1e-3f);  \
        EXPECT_NEAR((v).y, Y, 1e-3f);  \
    } while (0)

TEST(SkeletonData, ReadsArmaturesBonesSlotsSkinsAndAtlas) {
    auto d = Hero();
    ASSERT_EQ(d->armatures().size(), 2u);
    const SkArmature& a = *d->FindArmature("hero");
    EXPECT_EQ(a.frameRate, 30);  // the armature's own rate wins over the data's 24
    EXPECT_EQ(a.bones[size_t(a.FindBone("hand"))].parent, a.FindBone("arm"));
    EXPECT_FLOAT_EQ(a.slots[1].color.aM, 0.5f);
    EXPECT_EQ(a.slots[3].blend, SkBlend::Add);
    const SkDisplay& mesh = a.skin[1].displays[0];
    EXPECT_TRUE(mesh.weighted);
    EXPECT_EQ(mesh.triangles.size(), 6u);
    // The slot pose moves vertex 1 from its listed (20, -4) to (30, -24), and taking off the
    // hand's bind position (30, -20) leaves (0, -4). Vertex 0 has one influence, so vertex 1
    // starts at index 2.
    EXPECT_NEAR(mesh.boneVertices[2], 0, 1e-5f);  // vertex 1 in the hand's space: (0, -4)
    EXPECT_NEAR(mesh.boneVertices[3], -4, 1e-5f);
    EXPECT_EQ(a.skin[3].displays[0].childArmature, 1);
    // 30 frames at the armature's rate of 30 make one second; at 24 this would be 1.25.
    EXPECT_EQ(a.FindAnimation("idle")->duration, 1.0f);
    EXPECT_EQ(a.FindAnimation("idle")->playTimes, 0);
    EXPECT_EQ(a.FindAnimation("idle")->actions.size(), 2u);
    // The stored key is unwrapped: from 170 to -170 is -340 degrees, a full turn added gives 20,
    // so the key becomes 190 and plain interpolation goes through 180.
    EXPECT_FLOAT_EQ(a.FindAnimation("spin")->bones[0].rotate[1].rotate, 190);  // 170 -> -170 the short way

    // The rotated region's upright top-left corner sits at the stored rectangle's top-right.
    const AtlasRegion* spark = d->FindRegion("spark");
    ASSERT_TRUE(spark && spark->rotated);
    // UV takes a corner as 0 to 1 across the upright picture and then the atlas size. V counts
    // from the bottom, so 8 rows down from the top edge is 1 - 8/32 = 0.75.
    const Vector2 tl = spark->UV(0, 0, 64, 32);
    EXPECT_NEAR2(tl, 64 / 64.0f, 1.0f);
    const Vector2 br = spark->UV(1, 1, 64, 32);
    EXPECT_NEAR2(br, 48 / 64.0f, 1 - 8 / 32.0f);
}

// A case pairs a faulty text with the part of the message that must name the fault. The 1e300 is
// valid JSON yet beyond a float's range; weights [2,0,1] promises two pairs but has one; the late
// event starts at frame 5 of a clip one frame long.
TEST(SkeletonData, RefusesMalformedDataWithFilePathAndReason) {
    auto ske = [](const std::string& armature) { return R"({"version":"5.5","armature":[)" + armature + "]}"; };
    // Left open inside the display list, so a case adds its display and then closes six levels
    // with ]}]}]}.
    const std::string mesh = R"({"name":"a","bone":[{"name":"b"}],"slot":[{"name":"s","parent":"b"}],"skin":[{"slot":[{"name":"s","display":[)";
    struct Case {
        std::string json, message;
    } cases[] = {
        {"[]", "hero_ske.json: must be an object"},
        {"{not json", "is not valid JSON"},
        {R"({"armature":[]})", "version: is missing"},
        {R"({"version":"3.0","armature":[{"name":"a"}]})", "is not 4.5 to 5.5"},
        {ske(R"({"name":"a","bone":[{"name":"x","parent":"gone"}]})"), "armature[0].bone[0].parent: names no bone: \"gone\""},
        {ske(R"({"name":"a","bone":[{"name":"x","parent":"y"},{"name":"y","parent":"x"}]})"), "is its own ancestor"},
        {ske(R"({"name":"a","bone":[{"name":"x"},{"name":"x"}]})"), "armature[0].bone[1].name: \"x\" is used twice"},
        {ske(R"({"name":"a","frameRate":"fast"})"), "armature[0].frameRate: must be a number"},
        {ske(R"({"name":"a","bone":[{"name":"x","transform":{"x":1e300}}]})"), "armature[0].bone[0].transform.x: is out of range"},
        {ske(R"({"name":"a","bone":[{"name":"x","transform":{"x":NaN}}]})"), "is not valid JSON"},
        {ske(R"({"name":"a","slot":[{"name":"s","parent":"none"}]})"), "armature[0].slot[0].parent: names no bone"},
        {ske(mesh + R"({"type":"mesh","vertices":[0,0,1,0,1,1],"uvs":[0,0,1,0,1,1],"triangles":[0,1,9]}]}]}]})"),
         "armature[0].skin[0].slot[0].display[0].triangles[2]: names vertex 9 of 3"},
        {ske(mesh + R"({"type":"mesh","vertices":[0,0,1,0,1,1],"uvs":[0,0],"triangles":[0,1,2]}]}]}]})"), "uvs: must list one u, v pair"},
        {ske(mesh + R"({"type":"mesh","vertices":[0,0,1,0,1,1],"uvs":[0,0,1,0,1,1],"triangles":[0,1,2],"weights":[2,0,1]}]}]}]})"),
         "weights[0]: must give a bone count and that many bone, weight pairs"},
        {ske(mesh + R"({"type":"mesh","vertices":[0,0],"uvs":[0,0],"triangles":[],"weights":[1,5,1]}]}]}]})"), "weights[1]: names bone 5 of 1"},
        {ske(mesh + R"({"type":"armature","name":"nobody"}]}]}]})"), "names no armature of this data"},
        {ske(R"({"name":"a","animation":[{"name":"i","duration":2,"bone":[{"name":"ghost"}]}]})"), "armature[0].animation[0].bone[0].name: names no bone"},
        {ske(R"({"name":"a","animation":[{"name":"i","duration":1,"frame":[{"duration":5},{"events":[{"name":"late"}]}]}]})"),
         "armature[0].animation[0].frame[1]: lies after the end of the animation"},
        {ske(R"({"name":"a","animation":[{"name":"i","playTimes":-1}]})"), "playTimes: must not be negative"},
        {ske(R"({"name":"a","bone":[{"name":"b"}],"slot":[{"name":"s","parent":"b","displayIndex":3}]})"), "displayIndex: shows display 3 of 0"},
        {ske(R"({"name":"a","bone":[{"name":"b"}],"ik":[{"bone":"b","target":"b","chain":1}]})"), "the bone \"b\" has no parent"},
        {ske(R"({"name":"a","bone":"many"})"), "armature[0].bone: must be a list"},
        {ske(R"({"name":"a","bone":[{"name":"b"}],"slot":[{"name":"s","parent":"b"}],"skin":[{"slot":[{"name":"s","display":[{"type":"armature","name":"z"}]}]}]},
               {"name":"z","bone":[{"name":"b"}],"slot":[{"name":"s","parent":"b"}],"skin":[{"slot":[{"name":"s","display":[{"type":"armature","name":"a"}]}]}]})"),
         "shows itself through its child armatures"},
    };
    for (const auto& c : cases) {
        try {
            SkeletonData::Parse(c.json, "", nullptr, "hero_ske.json");
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const SkeletonError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << "\n  wanted: " << c.message;
            EXPECT_EQ(e.file(), "hero_ske.json");
        }
    }
    // The atlas is named as its own file.
    try {
        SkeletonData::Parse(skeleton_fixture::Ske(), R"({"SubTexture":[{"name":"a"},{"name":"a"}]})", nullptr, "x/hero_ske.json");
        ADD_FAILURE();
    } catch (const SkeletonError& e) {
        // The atlas name comes from the skeleton's: _ske becomes _tex and the folder stays.
        EXPECT_EQ(std::string(e.what()), "x/hero_tex.json: SubTexture[1].name: \"a\" is listed twice");
    }
}

// Every digit of the fixture changed in turn (indices, counts, durations, versions), and the
// text cut short at many places: the reader refuses or accepts, and accepted data plays every
// clip without reading outside its arrays (the sanitizer build checks the reads).
TEST(SkeletonData, MutatedFilesAreRefusedOrPlaySafely) {
    const std::string base = skeleton_fixture::Ske(), tex = skeleton_fixture::Tex();
    auto atlas = skeleton_fixture::Atlas();
    int accepted = 0, refused = 0;
    // Only SkeletonError counts as a refusal; another exception leaves the lambda and fails the
    // test.
    auto attempt = [&](const std::string& text) {
        std::shared_ptr<SkeletonData> d;
        try {
            d = SkeletonData::Parse(text, tex, atlas, "m_ske.json");
        } catch (const SkeletonError&) {
            ++refused;
            return;
        }
        ++accepted;
        for (const auto& arm : d->armatures()) {
            Armature a(d, arm.name);
            for (const auto& an : arm.animations) {
                a.Play(an.name);
                a.Advance(0.37f);
                // The next step of 0.11 s ends inside this 0.2 s fade, so the pose is also
                // computed while a fade is under way.
                a.FadeIn(an.name, 0.2f, 0, 1);
                a.Advance(0.11f);
            }
        }
    };
    for (size_t i = 0; i < base.size(); ++i) {
        // Changing the digit 3 of 30 gives 90, 370 or -10, so indices and counts go past their
        // ends or below zero; in the middle of a number -1 breaks the JSON instead.
        if (base[i] >= '0' && base[i] <= '9')
            for (const char* r : {"9", "37", "-1"}) attempt(base.substr(0, i) + r + base.substr(i + 1));
        if (i % 23 == 0) attempt(base.substr(0, i));
    }
    EXPECT_GT(accepted, 50);
    EXPECT_GT(refused, 50);
}

TEST(Armature, PosesBonesAndSkinnedMeshesAsComputedByHand) {
    Armature a(Hero(), "hero");
    // Setup pose.
    EXPECT_NEAR2(Pos(a, "hand"), 30, -20);
    EXPECT_NEAR2(Vertex(a, "arm", 1), 30, -24);
    ASSERT_TRUE(a.Play("idle"));
    a.Advance(0.25f);  // frame 7.5 of the first 15: the arm turned 45 degrees
    EXPECT_NEAR(Angle(a, "arm"), 45, 1e-3f);
    // Both the cosine and the sine of 45 degrees. The arm's axis is (r, r), and an offset of (0,
    // -4) in the turned bone becomes (4r, -4r).
    const float r = std::sqrt(0.5f);
    EXPECT_NEAR2(Pos(a, "hand"), 10 + 20 * r, -20 + 20 * r);
    // Vertex 0 hangs on the arm, vertex 1 on the hand, both (0, -4) in their bone's space.
    EXPECT_NEAR2(Vertex(a, "arm", 0), 10 + 4 * r, -20 - 4 * r);
    EXPECT_NEAR2(Vertex(a, "arm", 1), 10 + 20 * r + 4 * r, -20 + 20 * r - 4 * r);

    // Translate, display, deform and draw order at frame 5 of "walk".
    a.GotoAndStopByTime("walk", 5 / 30.0f);
    EXPECT_NEAR2(Pos(a, "body"), 15, -20);
    EXPECT_EQ(a.displayIndex(0), 1);
    // The deform key's offset of 2 skips the two numbers of vertex 0, so its (0, 10) lands on
    // vertex 1; x is 30 plus the body's 15.
    EXPECT_NEAR2(Vertex(a, "arm", 1), 45, -24 + 5);  // half of the (0, 10) offset
    EXPECT_EQ(a.drawOrder(), (std::vector<int>{1, 0, 2, 3}));
    EXPECT_FALSE(a.IsPlaying());
    a.Advance(1);  // held
    EXPECT_NEAR2(Pos(a, "body"), 15, -20);
}

TEST(Armature, RotationTakesTheShortWayAndHonoursClockwise) {
    Armature a(Hero(), "hero");
    a.GotoAndStopByTime("spin", 5 / 30.0f);  // halfway from 170 to -170: through 180, not 0
    // 180 and -180 are the same direction, and rounding decides which one atan2 returns.
    EXPECT_NEAR(std::fabs(Angle(a, "arm")), 180, 1e-2f);
    EXPECT_NEAR2(Pos(a, "hand"), -10, -20);

    // The short way from 10 to 0 would be at 5 halfway through; the clockwise flag makes the end
    // 360 instead. The resulting 185 reads as -175 because atan2 stops at 180.
    const std::string turns = R"({"version":"5.5","armature":[{"name":"a","frameRate":10,"bone":[{"name":"b"}],
        "animation":[{"name":"t","duration":10,"bone":[{"name":"b","rotateFrame":[
            {"duration":10,"tweenEasing":0,"rotate":10,"clockwise":1},{"duration":0,"rotate":0}]}]}]}]})";
    Armature c(SkeletonData::Parse(turns), "a");
    c.GotoAndStopByTime("t", 0.5f);  // 10 -> 360 clockwise: halfway is 185
    EXPECT_NEAR(Angle(c, "b"), -175, 1e-2f);
}

// The parent sits at (5, 0), turned 90 degrees and doubled, so the child's (10, 0) becomes (0, 20)
// and lands at (5, 20) with x axis (0, 2). Without rotation or scale the axis changes but the
// position does not; without translation the child's offset is added to the parent's origin
// unturned, giving (15, 0).
TEST(Armature, InheritanceFlags) {
    auto make = [](const std::string& flags) {
        return SkeletonData::Parse(R"({"version":"5.5","armature":[{"name":"a","bone":[
            {"name":"p","transform":{"x":5,"skX":90,"skY":90,"scX":2,"scY":2}},
            {"name":"c","parent":"p",)" + flags + R"("transform":{"x":10}}]}]})");
    };
    struct Case {
        std::string flags;
        float tx, ty, a, b;
    } cases[] = {
        {"", 5, 20, 0, 2},
        {R"("inheritRotation":false,)", 5, 20, 2, 0},
        {R"("inheritScale":false,)", 5, 20, 0, 1},
        {R"("inheritTranslation":false,)", 15, 0, 0, 2},
    };
    for (const auto& c : cases) {
        Armature a(make(c.flags), "a");
        const Affine2D& m = a.boneMatrix(1);
        EXPECT_NEAR(m.tx, c.tx, 1e-3f) << c.flags;
        EXPECT_NEAR(m.ty, c.ty, 1e-3f) << c.flags;
        EXPECT_NEAR(m.a, c.a, 1e-3f) << c.flags;
        EXPECT_NEAR(m.b, c.b, 1e-3f) << c.flags;
    }
}

TEST(Armature, IkPointsTheChainAtItsTarget) {
    const std::string ik = R"({"version":"5.5","armature":[{"name":"a","bone":[
        {"name":"root"},{"name":"upper","parent":"root","length":10},{"name":"lower","parent":"upper","length":10,"transform":{"x":10}},
        {"name":"target","parent":"root","transform":{"x":10,"y":10}},{"name":"aim","parent":"root","transform":{"x":0,"y":-5}}],
        "ik":[{"bone":"lower","target":"target","chain":1,"bendPositive":true}]}]})";
    Armature a(SkeletonData::Parse(ik), "a");
    // The lower bone's tip reaches the target (the two bones of 10 make the right angle).
    const Affine2D& lower = a.boneMatrix(2);
    // The tip is the bone's origin plus its length of 10 along its x axis. The target lies about
    // 14.1 from the root, within the chain's reach of 20, so the tip can meet it.
    EXPECT_NEAR(lower.tx + lower.a * 10, 10, 1e-2f);
    EXPECT_NEAR(lower.ty + lower.b * 10, 10, 1e-2f);
}

TEST(Armature, FadeMixesTwoClips) {
    Armature a(Hero(), "hero");
    a.Play("idle");
    a.Play("walk");  // walk fades in over its fadeInTime 0.2 s while idle fades out
    a.Advance(0.1f);
    ASSERT_EQ(a.states().size(), 2u);
    // walk at 3 frames moves the body 9, at half weight; idle turns the arm 18 degrees, at half.
    EXPECT_NEAR(Pos(a, "body").x, 4.5f, 1e-3f);
    EXPECT_NEAR(Angle(a, "arm"), 9, 1e-3f);
    a.Advance(0.1f);
    EXPECT_EQ(a.states().size(), 1u);  // idle has faded out
    EXPECT_EQ(a.lastAnimationName(), "walk");
    // walk has no keys for the arm, so it returns to its setup angle once idle is gone.
    EXPECT_NEAR(Angle(a, "arm"), 0, 1e-3f);
}

TEST(Armature, LayersAndWeights) {
    Armature a(Hero(), "hero");
    a.GotoAndStopByTime("idle", 0.5f);  // arm at 90
    auto* top = a.FadeIn("spin", 0, -1, 1);
    top->weight = 0.5f;
    top->Stop();
    // Takes in the new weight without moving time; spin, stopped at its first key, gives 170.
    a.UpdatePose();
    // Layer 1 takes half; layer 0 gets the other half: 0.5 * 170 + 0.5 * 90.
    EXPECT_NEAR(Angle(a, "arm"), 130, 1e-2f);
}

TEST(Armature, EventsFireOncePerPassEvenWhenFramesAreSkipped) {
    Armature a(Hero(), "hero");
    std::map<std::string, int> seen;
    std::vector<std::string> names;
    for (const char* t : {"start", "loopComplete", "complete", "frameEvent", "soundEvent"})
        a.AddEventListener(t, [&](const ArmatureEvent& e) {
            ++seen[e.type];
            if (!e.name.empty()) names.push_back(e.name);
            if (e.type == "frameEvent") {
                EXPECT_EQ(e.boneName, "arm");
                EXPECT_EQ(e.data->ints.at(0), 7);
            }
        });
    a.Play("idle");
    // Hits lie at 1/3 s and steps at 2/3 s of the one-second pass: 2.5 s holds hits at 0.33, 1.33
    // and 2.33 but steps at 0.67 and 1.67 alone.
    a.Advance(2.5f);  // one step over two and a half passes
    EXPECT_EQ(seen["start"], 1);
    EXPECT_EQ(seen["frameEvent"], 3);
    EXPECT_EQ(seen["soundEvent"], 2);
    EXPECT_EQ(seen["loopComplete"], 2);
    EXPECT_EQ(names, (std::vector<std::string>{"hit", "step", "hit", "step", "hit"}));
    seen.clear();
    // Goes from 2.5 s to 4.5 s, so both ends are well clear of a loop or event and rounding cannot
    // change the counts.
    for (int i = 0; i < 60; ++i) a.Advance(1 / 30.0f);  // two more passes frame by frame
    EXPECT_EQ(seen["frameEvent"], 2);
    EXPECT_EQ(seen["soundEvent"], 2);
    EXPECT_EQ(seen["loopComplete"], 2);

    // A counted clip: two passes, then complete and held at its end.
    seen.clear();
    AnimationState* walk = a.GotoAndPlayByTime("walk", 0);
    // Two passes of 1/3 s end at 0.67 s, so the first half second stops inside the second pass and
    // the next one runs past the end.
    a.Advance(0.5f);
    EXPECT_EQ(seen["loopComplete"], 1);
    EXPECT_TRUE(a.IsPlaying());
    a.Advance(0.5f);
    EXPECT_EQ(seen["complete"], 1);
    EXPECT_TRUE(walk->isCompleted());
    EXPECT_FALSE(a.IsPlaying());
    EXPECT_NEAR(walk->currentTime(), walk->totalTime(), 1e-6f);
    EXPECT_EQ(walk->currentPlayTimes(), 2);

    // A listener that stops the armature from inside its notice, and a removed listener.
    Armature b(Hero(), "hero");
    int stops = 0;
    b.AddEventListener("frameEvent", [&](const ArmatureEvent& e) {
        ++stops;
        e.armature->Stop();
    });
    const int gone = b.AddEventListener("soundEvent", [&](const ArmatureEvent&) { ADD_FAILURE(); });
    b.RemoveEventListener(gone);
    b.Play("idle");
    b.Advance(0.9f);
    // Had the listener not stopped the armature, this step from 0.9 to 1.8 s would cross the hit
    // at 1.33 s and count again.
    b.Advance(0.9f);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(b.IsPlaying());
}

TEST(Armature, AHugeStepCostsABoundedAmountOfWork) {
    Armature a(Hero(), "hero");
    int loops = 0, hits = 0;
    a.AddEventListener("loopComplete", [&](const ArmatureEvent&) { ++loops; });
    a.AddEventListener("frameEvent", [&](const ArmatureEvent&) { ++hits; });
    AnimationState* s = a.Play("idle");
    // Ten million passes: the notices are capped, while the play count and the time within the
    // pass still come out as for a full run.
    a.Advance(1e7f);
    EXPECT_LE(loops, 66);
    EXPECT_LE(hits, 66);
    EXPECT_GE(s->currentPlayTimes(), 9999999);
    EXPECT_LT(s->currentTime(), 1.0f);
}

TEST(Armature, PlayingBackwardStopsAtTheStart) {
    Armature a(Hero(), "hero");
    int hits = 0;
    a.AddEventListener("frameEvent", [&](const ArmatureEvent&) { ++hits; });
    AnimationState* s = a.GotoAndPlayByTime("idle", 0.5f);
    s->timeScale = -1;
    a.Advance(0.3f);  // back over the hit at 1/3 s
    EXPECT_NEAR(s->currentTime(), 0.2f, 1e-5f);
    EXPECT_EQ(hits, 1);
    // Would reach -0.8 s; the time stops at 0 instead of wrapping, though idle loops without end
    // when played forward.
    a.Advance(1);
    EXPECT_EQ(s->currentTime(), 0);
}

TEST(Armature, FrameCacheReusesSampledPosesAcrossArmatures) {
    auto data = Hero();
    Armature live(data, "hero"), first(data, "hero"), second(data, "hero");
    first.SetCacheFrameRate(30);
    second.SetCacheFrameRate(30);
    for (auto* a : {&live, &first, &second}) a->Play("idle");
    // Taken after Play, so the comparison covers the 40 steps alone; these run past the 30 frames
    // of idle into a second pass.
    const uint64_t before = second.liveSamples();
    for (int i = 0; i < 40; ++i) {
        // The order matters: first samples a frame before second asks for it, and both are built
        // on the same data object.
        for (auto* a : {&live, &first, &second}) a->Advance(1 / 30.0f);
        // On the cache's own frames the cached pose is the live one.
        EXPECT_NEAR(Angle(first, "arm"), Angle(live, "arm"), 1e-2f) << i;
        EXPECT_NEAR2(Vertex(second, "arm", 1), Vertex(live, "arm", 1).x, Vertex(live, "arm", 1).y);
    }
    EXPECT_EQ(second.liveSamples(), before);  // every frame came from the first one's samples
}

TEST(Armature, ChildArmaturesPlayTheirDefaultClip) {
    Armature a(Hero(), "hero");
    Armature* child = a.childArmature(a.data().FindSlot("prop"));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->name(), "spark");
    EXPECT_TRUE(child->IsPlaying());
    EXPECT_EQ(child->lastAnimationName(), "flicker");
    // Advancing the parent moves the child by the same time; nothing here plays flicker itself.
    a.Advance(0.05f);
    EXPECT_NEAR(child->GetState("flicker")->currentTime(), 0.05f, 1e-5f);
}

TEST(SkTween, EasingAndCurves) {
    SkTween lin{SkTween::Linear, 0, {}};
    EXPECT_FLOAT_EQ(lin.Apply(0.3f), 0.3f);
    // A default tween holds the earlier key until the next one.
    SkTween hold;
    EXPECT_EQ(hold.Apply(0.7f), 0);
    // Ease 1 gives 1 - 0.5 * 0.5 = 0.75, and -1 below gives the mirrored 0.5 * 0.5 = 0.25.
    SkTween out{SkTween::Ease, 1, {}};
    EXPECT_NEAR(out.Apply(0.5f), 0.75f, 1e-5f);
    SkTween in{SkTween::Ease, -1, {}};
    EXPECT_NEAR(in.Apply(0.5f), 0.25f, 1e-5f);
    // Control points on the diagonal make the curve a straight line.
    SkTween straight{SkTween::Curve, 0, {0.25f, 0.25f, 0.75f, 0.75f}};
    EXPECT_NEAR(straight.Apply(0.4f), 0.4f, 1e-3f);
    // The flat start keeps the curve low: at 0.5 it has risen to about 0.28.
    SkTween easeIn{SkTween::Curve, 0, {0.5f, 0, 1, 1}};
    EXPECT_LT(easeIn.Apply(0.5f), 0.3f);
    EXPECT_NEAR(easeIn.Apply(1), 1, 1e-3f);
}

}  // namespace
}  // namespace ash
