// The download workers in a running World, against a real HTTP server on loopback.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/step_until.h"
#include "base/facade.h"
#include "base/hash.h"
#include "base/noti_const.h"
#include "support/temp_dir.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/net/loopback_server.h"
#include "resources/resource_down_manager.h"
#include "resources/thread_manager.h"
#include "resources/update_download.h"
#include "resources/update_manifest.h"
#include "resources/update_speed.h"

namespace {

namespace fs = std::filesystem;
using namespace Ashframe;

// Tests two download components, ResourceDownManager and ThreadManager, by stepping a World while
// a loopback server answers with whole, slow, broken or missing files. Requests are ThreadEvents
// built by the fixture's Event helper; the components answer through callbacks, whose
// notifications are copied into Report values for later checks. A component is stepped once before
// callbacks are registered, then StepUntil drives frames until the awaited report or failure
// arrives. The tests also look at the disk, where a finished file must have its full content and a
// failed one must leave nothing behind.
struct Report {
    std::string name;
    std::string param;
    bool hasParam;
};

// Copies the text out, so a Report stays usable after the callback returns. hasParam is kept apart
// because a missing parameter and an empty text both give an empty `param`.
Report ToReport(const NotiData& d) {
    const std::string* p = d.ParamText();
    return {d.evName, p ? *p : std::string(), d.evParam.has_value()};
}

class DownloadWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppFacade::Reset();
        fs::create_directories(dir_ / "server");
        dir_.Write("server/ten.bin", std::string(10000, 'a'));
        dir_.Write("server/empty.bin", "");
        server_ = std::make_unique<nettest::LoopbackServer>(dir_ / "server");
        gm_ = ash::SceneObject::Create("GameManager");
    }
    // Runs while the world, server and folder still exist, since fixture members are destroyed
    // after TearDown returns.
    void TearDown() override { AppFacade::Reset(); }

    /// Steps frames until `done` (bounded, so a fault fails the test instead of hanging it).
    bool StepUntil(const std::function<bool()>& done) { return ashtest::StepUntil(world_, done); }
    // Lays the request out by position: URL, local file, MD5, size. Tests that edit evParams
    // directly, at index 0 or 2, depend on this order.
    ThreadEvent Event(const std::string& path, const std::string& file, const std::string& md5 = {},
                      int64_t size = -1) {
        ThreadEvent ev;
        ev.Key = NotiConst::UPDATE_DOWNLOAD;
        ev.evParams = {server_->Url(path), dir_ / file};
        // MD5 and size go in together, so a size given alone still sits at index 3 behind an empty
        // MD5. A size of 0 counts as given, which is how the empty file gets checked; with the
        // defaults the request has just two entries.
        if (!md5.empty() || size >= 0) ev.evParams.insert(ev.evParams.end(), {md5, std::to_string(size)});
        return ev;
    }

    // Declaration order matters here: members are destroyed in reverse, so the world goes first,
    // then the server, the temporary folder and finally the device.
    ash::ScopedDevice device_;
    apptest::TempDir dir_;
    std::unique_ptr<nettest::LoopbackServer> server_;
    ash::World world_;
    ash::SceneObject* gm_ = nullptr;
};

// Counting 1024 bytes to the kb, 1536 bytes in 1 s is 1.5 and comes out as 2, while 1000 bytes in
// 2 s is about 0.49 and comes out as 0. Zero seconds must give 0kb/s instead of a division by
// zero.
TEST(SpeedTextTest, KilobytesPerSecondRounded) {
    EXPECT_EQ(SpeedText(0, 0), "0kb/s");
    EXPECT_EQ(SpeedText(0, 1.5), "0kb/s");
    EXPECT_EQ(SpeedText(10240, 0), "0kb/s");
    EXPECT_EQ(SpeedText(10240, 1), "10kb/s");
    EXPECT_EQ(SpeedText(1536, 1), "2kb/s");
    EXPECT_EQ(SpeedText(1000, 2), "0kb/s");
}

// Runs a slow download and then an empty one on the same component. Completion is an
// UPDATE_DOWNLOAD report with the text `<local file>|<speed>`, and the slow file must show at
// least one UPDATE_PROGRESS before it.
TEST_F(DownloadWorkersTest, ResourceDownManagerReportsProgressAndCompletion) {
    auto* m = gm_->AddComponent<ResourceDownManager>();
    world_.Step();  // first frame: the report delegate exists from here on
    std::vector<Report> reports;
    bool failed = false;
    m->AddEvent([&](const NotiData& d) { reports.push_back(ToReport(d)); });
    m->AddFailEvent([&] { failed = true; });

    const std::string out = dir_ / "data/x.bin";
    // The trickle address serves 5000 'x' bytes, so the expected digest can be computed here from
    // the same string.
    m->BeginDownload(Event("/trickle/5000/40", "data/x.bin", Hash::Md5Hex(std::string(5000, 'x')), 5000));
    ASSERT_TRUE(StepUntil([&] { return !reports.empty() && reports.back().name == NotiConst::UPDATE_DOWNLOAD; }));
    EXPECT_FALSE(failed);
    EXPECT_EQ(apptest::ReadAll(out), std::string(5000, 'x'));
    const Report& last = reports.back();
    // The speed differs from run to run, so the path before '|' and the four characters of the
    // unit are compared, not the number.
    EXPECT_EQ(last.param.substr(0, last.param.find('|')), out);
    EXPECT_EQ(last.param.substr(last.param.size() - 4), "kb/s");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().name, NotiConst::UPDATE_PROGRESS);
    // Both fields must be back at their idle values before the next download is started on this
    // component.
    EXPECT_EQ(m->currentWebRequest, nullptr);
    EXPECT_EQ(m->downLoadFileCor, 0u);

    // A file of 0 bytes completes with 0kb/s.
    reports.clear();
    m->BeginDownload(Event("/files/empty.bin", "data/empty.bin", Hash::Md5Hex(""), 0));
    ASSERT_TRUE(StepUntil([&] { return !reports.empty() && reports.back().name == NotiConst::UPDATE_DOWNLOAD; }));
    EXPECT_EQ(reports.back().param, (dir_ / "data/empty.bin") + "|0kb/s");
    EXPECT_TRUE(fs::exists(dir_ / "data/empty.bin"));
}

// Sends six kinds of failure through one component in a row, so a case also shows that the failure
// before it left the component usable. The fail callback must run exactly once, with no completion
// report and neither the file nor its partial copy on disk.
TEST_F(DownloadWorkersTest, ResourceDownManagerFailuresRunTheFailPathAndLeaveNoFile) {
    auto* m = gm_->AddComponent<ResourceDownManager>();
    world_.Step();
    // The true digest of ten.bin, so the "wrong size" case can fail on nothing but 9999 against
    // the real 10000.
    const std::string good = Hash::Md5Hex(std::string(10000, 'a'));
    struct Case {
        const char* name;
        ThreadEvent ev;
    } cases[] = {
        {"404", Event("/files/none.bin", "data/f.bin")},
        {"500", Event("/status/500", "data/f.bin")},
        {"dropped mid-body", Event("/drop/100000", "data/f.bin")},
        {"wrong bytes", Event("/files/ten.bin", "data/f.bin", Hash::Md5Hex("other"), 10000)},
        {"wrong size", Event("/files/ten.bin", "data/f.bin", good, 9999)},
        {"unreachable", Event("/x", "data/f.bin")},
    };
    // Event builds URLs for the loopback server, so the unreachable address is put into slot 0
    // afterwards. The index must keep pointing at the "unreachable" row when cases are added or
    // moved.
    cases[5].ev.evParams[0] = nettest::UnreachableUrl();
    for (auto& c : cases) {
        ash::LogCapture log;
        int failed = 0;
        bool completed = false;
        // The callbacks capture locals of this round by reference, so they are registered anew for
        // each case before its download begins.
        m->AddEvent([&](const NotiData& d) { completed |= d.evName == NotiConst::UPDATE_DOWNLOAD; });
        m->AddFailEvent([&] { ++failed; });
        m->BeginDownload(c.ev);
        ASSERT_TRUE(StepUntil([&] { return failed > 0; })) << c.name;
        // Extra frames let a second failure or a late completion show up before the counts are
        // checked.
        for (int i = 0; i < 5; ++i) world_.Step();
        EXPECT_EQ(failed, 1) << c.name;
        EXPECT_FALSE(completed) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "data/f.bin")) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "data/f.bin.part")) << c.name;
        EXPECT_FALSE(log.Lines().empty()) << c.name << ": the error is logged";
        EXPECT_EQ(m->currentWebRequest, nullptr) << c.name;
    }
}

// Pauses the story in the middle of a slow transfer: the bytes must be under the partial name
// while they arrive, and the real name may appear just after the check has passed. Then the
// partial name must be gone.
TEST_F(DownloadWorkersTest, ResourceDownManagerKeepsTheRealNameFreeUntilTheBytesAreChecked) {
    auto* m = gm_->AddComponent<ResourceDownManager>();
    world_.Step();
    bool completed = false;
    m->AddEvent([&](const NotiData& d) { completed |= d.evName == NotiConst::UPDATE_DOWNLOAD; });
    const std::string out = dir_ / "data/r.bin";
    m->BeginDownload(Event("/trickle/5000/100", "data/r.bin", Hash::Md5Hex(std::string(5000, 'x')), 5000));
    world_.Step();
    auto request = m->currentWebRequest;
    ASSERT_NE(request, nullptr);
    // Midway, as a process killed now would leave it: nothing under the real name.
    ASSERT_TRUE(StepUntil([&] { return request->bytesReceived() > 0; }));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(out + ResourceDownManager::kPartialSuffix));
    ASSERT_TRUE(StepUntil([&] { return completed; }));
    EXPECT_EQ(apptest::ReadAll(out), std::string(5000, 'x'));
    EXPECT_FALSE(fs::exists(out + ResourceDownManager::kPartialSuffix));
}

// Cancels a running transfer through ReTryDown and checks that it counts as one failure, aborts
// the request and leaves no file under either name.
TEST_F(DownloadWorkersTest, ResourceDownManagerCancelAbortsAndRemovesThePartialFile) {
    auto* m = gm_->AddComponent<ResourceDownManager>();
    world_.Step();
    int failed = 0;
    m->AddFailEvent([&] { ++failed; });
    m->BeginDownload(Event("/trickle/100000/200", "data/slow.bin"));
    world_.Step();
    // Taken before the cancel because Wait() and the result are still needed after ReTryDown.
    auto request = m->currentWebRequest;
    ASSERT_NE(request, nullptr);
    m->ReTryDown();
    // No frame is stepped in between, so the fail callback has to run inside ReTryDown itself.
    EXPECT_EQ(failed, 1);
    // The transfer must have ended before its result is read; `aborted` tells a cancel from a
    // failure of the transfer itself.
    request->Wait();
    EXPECT_TRUE(request->result().aborted);
    for (int i = 0; i < 5; ++i) world_.Step();
    EXPECT_EQ(failed, 1) << "the stopped task does not fail a second time";
    EXPECT_FALSE(fs::exists(dir_ / "data/slow.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "data/slow.bin.part"));
}

// The boot flow's way: every file announced, then taken one at a time in manifest order.
class PrefetchTest : public DownloadWorkersTest {
protected:
    // Collects reports for the whole test: finished paths go to `reported` in order of arrival,
    // failures are counted, and offMain latches if a report ever comes on a thread other than the
    // one that built the fixture.
    void SetUp() override {
        DownloadWorkersTest::SetUp();
        m = gm_->AddComponent<ResourceDownManager>();
        world_.Step();
        m->AddEvent([this](const NotiData& d) {
            offMain |= std::this_thread::get_id() != mainThread;
            if (d.evName == NotiConst::UPDATE_DOWNLOAD) {
                const std::string* p = d.ParamText();
                // Cuts at the last '|' to drop the speed, which leaves the bare path that Local()
                // builds.
                reported.push_back(p->substr(0, p->rfind('|')));
            }
        });
        m->AddFailEvent([this] { ++failed; });
    }
    /// Serves `n` files "p/f<i>.bin" (the first one larger) and returns their requests.
    std::vector<ThreadEvent> Files(int n) {
        std::vector<ThreadEvent> events;
        for (int i = 0; i < n; ++i) {
            const std::string name = "p/f" + std::to_string(i) + ".bin";
            // Length and letter depend on the index, so mixed-up files are noticed. Files 1 and 27
            // both hold 'b', but with 3001 and 3027 bytes.
            bodies.push_back(std::string(i == 0 ? 20000 : 3000 + i, static_cast<char>('a' + i % 26)));
            dir_.Write("server/" + name, bodies.back());
            events.push_back(Event("/files/" + name, "data/" + name, Hash::Md5Hex(bodies.back()),
                                   static_cast<int64_t>(bodies.back().size())));
        }
        return events;
    }
    // Must follow the same naming as Files(), or the path comparisons fail.
    std::string Local(int i) { return dir_ / ("data/p/f" + std::to_string(i) + ".bin"); }

    ResourceDownManager* m = nullptr;
    std::vector<std::string> bodies;
    std::vector<std::string> reported;
    int failed = 0;
    bool offMain = false;
    const std::thread::id mainThread = std::this_thread::get_id();
};

// Announces 40 files and then begins them one by one. Transfers may overtake each other, but
// reports must come in the order of the BeginDownload calls, with one request per file and at most
// eight connections.
TEST_F(PrefetchTest, FilesRunAheadOnReusedConnectionsAndReportInManifestOrder) {
    const int n = 40;
    std::vector<ThreadEvent> events = Files(n);
    // The first file comes slowly (about 0.2 s): every other one arrives before it.
    server_->Dribble("/p/f0.bin", 100000);
    m->Prefetch(events);
    // Nothing has been taken yet, so the count is the full 40. It must be back at 0 after the last
    // file has had its turn.
    EXPECT_EQ(m->PrefetchedAhead(), static_cast<size_t>(n));
    bool lastWasThereFirst = false;
    for (int i = 0; i < n; ++i) {
        m->BeginDownload(events[i]);
        // `|| failed` ends the wait as soon as something goes wrong; the check of `failed` after
        // the loop then reports it.
        ASSERT_TRUE(StepUntil([&] { return static_cast<int>(reported.size()) == i + 1 || failed; })) << i;
        // Sampled when file 0 has just reported and file 39 has not been begun, so a file fetched
        // ahead is expected under its real name before its turn.
        if (i == 0) lastWasThereFirst = fs::exists(Local(n - 1));
    }
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(offMain);
    EXPECT_TRUE(lastWasThereFirst) << "the files behind the slow one did not run ahead";
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i) expected.push_back(Local(i));
    EXPECT_EQ(reported, expected);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(apptest::ReadAll(Local(i)), bodies[i]) << i;
        EXPECT_FALSE(fs::exists(Local(i) + ResourceDownManager::kPartialSuffix)) << i;
    }
    EXPECT_EQ(m->PrefetchedAhead(), 0u);
    EXPECT_EQ(server_->FileRequests().size(), static_cast<size_t>(n)) << "each file is fetched once";
    // Several transfers at once, on kept-alive connections: never one connection per file.
    EXPECT_LE(server_->connections(), 8);
}

TEST_F(PrefetchTest, AFileThatFailsItsCheckFailsAtItsTurnAndLeavesNothingTorn) {
    const int n = 12, bad = 5;
    std::vector<ThreadEvent> events = Files(n);
    // Slot 2 is the MD5. The server still sends the right bytes for file 5, so the transfer
    // succeeds and the check alone fails.
    events[bad].evParams[2] = Hash::Md5Hex("what the manifest expected");
    ash::LogCapture log;
    m->Prefetch(events);
    // Files 0 to 4 must complete normally, even though the mismatch of file 5 may already be known
    // by then.
    for (int i = 0; i < bad; ++i) {
        m->BeginDownload(events[i]);
        ASSERT_TRUE(StepUntil([&] { return static_cast<int>(reported.size()) == i + 1 || failed; })) << i;
    }
    EXPECT_EQ(failed, 0) << "a later file's failure surfaced before its turn";
    m->BeginDownload(events[bad]);
    ASSERT_TRUE(StepUntil([&] { return failed > 0; }));
    for (int i = 0; i < 10; ++i) world_.Step();
    EXPECT_EQ(failed, 1);
    // Five reports, for files 0 to 4: neither the failed file nor one behind it may be reported as
    // complete.
    EXPECT_EQ(reported.size(), static_cast<size_t>(bad));
    EXPECT_TRUE(log.Contains("MD5")) << "the digest of the bytes as they arrived is compared";
    EXPECT_FALSE(fs::exists(Local(bad)));
    EXPECT_EQ(m->PrefetchedAhead(), 0u) << "the failure path cancels what ran ahead";
    // Files behind it may already be in place, but only whole; no partial file stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < n; ++i) {
        // How many later files arrived before the cancel depends on timing, so content is compared
        // just for those present. File 5 is left out because its absence was checked above.
        if (i != bad && fs::exists(Local(i))) {
            EXPECT_EQ(apptest::ReadAll(Local(i)), bodies[i]) << i;
        }
        EXPECT_FALSE(fs::exists(Local(i) + ResourceDownManager::kPartialSuffix)) << i;
    }
}

// Calls VerifyStreamedFile directly with a hand-filled HttpResult. An empty string means the file
// passed; other text is the reason it did not. The file on disk stays "abc" throughout, and the
// result and the expected values vary around it.
TEST(VerifyStreamedFileTest, TheDigestOfTheStreamDecidesNotTheFileReadAgain) {
    apptest::TempDir dir;
    const std::string path = dir.Write("f.bin", "abc");
    ash::HttpResult r;
    r.bytesReceived = 3;
    r.md5Hex = Hash::Md5Hex("abc");
    EXPECT_EQ(VerifyStreamedFile(path, r, Hash::Md5Hex("abc"), 3), "");
    // The manifest may write the digest in upper case.
    std::string upper = Hash::Md5Hex("abc");
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(VerifyStreamedFile(path, r, upper, 3), "");
    // The file on disk matches the manifest, but the bytes that arrived did not: a failure.
    r.md5Hex = Hash::Md5Hex("abd");
    EXPECT_NE(VerifyStreamedFile(path, r, Hash::Md5Hex("abc"), 3).find("MD5"), std::string::npos);
    // A size that differs from the manifest's, or from what arrived.
    r.md5Hex = Hash::Md5Hex("abc");
    EXPECT_NE(VerifyStreamedFile(path, r, Hash::Md5Hex("abc"), 4), "");
    r.bytesReceived = 5;
    // With no digest and a size of -1 the manifest sets no condition; what remains is 5 bytes
    // received against 3 on disk.
    EXPECT_NE(VerifyStreamedFile(path, r, "", -1), "");
    // No digest computed while a checked file arrived is never a pass.
    r.bytesReceived = 3;
    r.md5Hex.clear();
    EXPECT_NE(VerifyStreamedFile(path, r, Hash::Md5Hex("abc"), 3), "");
}

// An UPDATE_EXTRACT request must be answered by a single UPDATE_DOWNLOAD report with no parameter,
// unlike a download, whose report carries path and speed.
TEST_F(DownloadWorkersTest, ThreadManagerExtractRequestGivesOneReportWithoutParameter) {
    auto* m = gm_->AddComponent<ThreadManager>();
    world_.Step();
    ash::LogCapture log;
    std::vector<Report> reports;
    ThreadEvent ev;
    ev.Key = NotiConst::UPDATE_EXTRACT;
    ev.evParams = {"a", "b"};
    m->AddEvent(ev, [&](const NotiData& d) { reports.push_back(ToReport(d)); });
    ASSERT_TRUE(StepUntil([&] { return !reports.empty(); }));
    // Steps on after the first report so that a duplicate would be counted.
    for (int i = 0; i < 5; ++i) world_.Step();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, NotiConst::UPDATE_DOWNLOAD);
    EXPECT_FALSE(reports[0].hasParam);
    // The 2 agrees with the two entries put into evParams.
    EXPECT_TRUE(log.Contains("Thread evParams: >>2"));
}

// Follows a slow download through the component's public counters and its callbacks, then repeats
// the download with a large file whose digest is given in upper case.
TEST_F(DownloadWorkersTest, ThreadManagerDownloadsAndReportsOnTheMainThread) {
    auto* m = gm_->AddComponent<ThreadManager>();
    world_.Step();
    const auto mainThread = std::this_thread::get_id();
    std::vector<Report> reports;
    bool offMain = false;
    int64_t lastTime = 0;
    m->AddAction([&](int64_t t) { lastTime = t; });
    m->AddEvent(Event("/trickle/20000/20", "data/t.bin", Hash::Md5Hex(std::string(20000, 'x')), 20000),
                [&](const NotiData& d) {
                    // Compares against the thread that steps the world; `|=` keeps an early
                    // violation from being hidden by later reports.
                    offMain |= std::this_thread::get_id() != mainThread;
                    reports.push_back(ToReport(d));
                });
    ASSERT_TRUE(StepUntil([&] { return !reports.empty() && reports.back().name == NotiConst::UPDATE_DOWNLOAD; }));
    EXPECT_FALSE(offMain);
    EXPECT_EQ(reports.back().param.substr(0, reports.back().param.find('|')), dir_ / "data/t.bin");
    EXPECT_EQ(m->receiveBytes, 20000);
    EXPECT_EQ(m->totalBytesToReceive, 20000);
    EXPECT_EQ(m->currDownFile, dir_ / "data/t.bin");
    // lastTime starts at 0, so passing also shows that the callback given to AddAction was called.
    EXPECT_GT(lastTime, 1700000000);
    EXPECT_EQ(apptest::ReadAll(dir_ / "data/t.bin"), std::string(20000, 'x'));

    // A large file is checked by the digest taken while it arrived (written and hashed beside
    // the transfer); the manifest's MD5 may be upper case.
    std::string large(5 << 20, '\0');
    // `i * 31` alone repeats every 256 bytes as a char. Adding `i >> 17` shifts the pattern every
    // 131072 bytes, so blocks of that size written in the wrong order change the content.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + (i >> 17));
    dir_.Write("server/large.bin", large);
    std::string upper = Hash::Md5Hex(large);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Without this the completion of the first download would satisfy the wait below at once.
    reports.clear();
    m->AddEvent(Event("/files/large.bin", "data/large.bin", upper, static_cast<int64_t>(large.size())),
                [&](const NotiData& d) { reports.push_back(ToReport(d)); });
    ASSERT_TRUE(StepUntil([&] { return !reports.empty() && reports.back().name == NotiConst::UPDATE_DOWNLOAD; }));
    // Compared as a bool, so a mismatch does not print two 5 MiB strings.
    EXPECT_TRUE(apptest::ReadAll(dir_ / "data/large.bin") == large);
}

// Covers a digest mismatch first and a cancel second, on the same component and with the same
// callbacks.
TEST_F(DownloadWorkersTest, ThreadManagerFailureAndCancel) {
    auto* m = gm_->AddComponent<ThreadManager>();
    world_.Step();
    ash::LogCapture log;
    int failed = 0;
    bool offMain = false;
    const auto mainThread = std::this_thread::get_id();
    m->AddFailEvent([&] {
        offMain |= std::this_thread::get_id() != mainThread;
        ++failed;
    });
    std::vector<Report> reports;
    auto record = [&](const NotiData& d) { reports.push_back(ToReport(d)); };
    m->AddEvent(Event("/files/ten.bin", "data/w.bin", Hash::Md5Hex("wrong"), 10000), record);
    ASSERT_TRUE(StepUntil([&] { return failed > 0; }));
    EXPECT_FALSE(offMain);
    EXPECT_FALSE(fs::exists(dir_ / "data/w.bin"));
    // Progress before the failure is allowed; a completion report is not.
    for (const auto& r : reports) EXPECT_NE(r.name, NotiConst::UPDATE_DOWNLOAD);

    // Cancelling drops the queue and every later report of the cancelled download.
    failed = 0;
    reports.clear();
    m->AddEvent(Event("/trickle/100000/100", "data/slow.bin"), record);
    // Waits until the request has left the queue and become the current one, so the cancel hits a
    // running download, not a waiting one.
    ASSERT_TRUE(StepUntil([&] { return m->QueuedCount() == 0 && m->currDownFile == dir_ / "data/slow.bin"; }));
    m->ReTryDown();
    EXPECT_EQ(failed, 1);
    // Progress sent before the cancel is legitimate, so it is dropped and just what comes later
    // counts.
    reports.clear();
    // Thirty frames with 2 ms pauses give other threads at least 60 ms to deliver something late.
    for (int i = 0; i < 30; ++i) {
        world_.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(fs::exists(dir_ / "data/slow.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "data/slow.bin.part"));
}

}  // namespace
