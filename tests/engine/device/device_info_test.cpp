/*
 * Checks the answers of NullDeviceInfo: a device identifier kept in a file, settable network and
 * screen values, and simulated permissions. Given a folder, an instance reads its identifier from
 * there or makes and stores a new one, so later instances on that folder agree. Permissions follow
 * a request-then-query order, with a denial overriding both.
 */
#include "engine/device/device_info.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/file_util.h"
#include "engine/core/log.h"
#include "engine/device/temp_dir.h"

namespace ash {
namespace {

using test::TempDir;

TEST(NullDeviceInfoTest, UniqueIdentifierIsStablePerFolder) {
    TempDir a, b;
    std::string idA;
    {
        // The block destroys the first instance, so the reopened one below can know the identifier
        // only from the folder.
        NullDeviceInfo info(a.Path());
        idA = info.DeviceUniqueIdentifier();
        EXPECT_EQ(idA.size(), 32u);
        EXPECT_TRUE(std::all_of(idA.begin(), idA.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            << idA;
        EXPECT_EQ(info.DeviceUniqueIdentifier(), idA);
    }
    EXPECT_EQ(NullDeviceInfo(a.Path()).DeviceUniqueIdentifier(), idA);  // reopened
    // The file holds the bare identifier, with no line break or other wrapping.
    EXPECT_EQ(ReadFile(a / NullDeviceInfo::kIdFileName).value_or(""), idA);

    std::string idB = NullDeviceInfo(b.Path()).DeviceUniqueIdentifier();
    EXPECT_NE(idB, idA);
    // Without a folder it is random per instance.
    EXPECT_NE(NullDeviceInfo().DeviceUniqueIdentifier(), NullDeviceInfo().DeviceUniqueIdentifier());
}

TEST(NullDeviceInfoTest, DamagedIdentifierFileIsReplacedWithAWarning) {
    TempDir d;
    // Nine characters with spaces cannot pass for an identifier of 32 lowercase hex digits.
    ASSERT_TRUE(WriteFileAtomic(d / NullDeviceInfo::kIdFileName, "not an id"));
    Log::SetStderrEnabled(false);
    LogCapture log;
    NullDeviceInfo info(d.Path());
    std::string id = info.DeviceUniqueIdentifier();
    Log::SetStderrEnabled(true);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_TRUE(log.Contains("making a new device identifier"));
    // The replacement was written back, so a second instance reads it instead of making another.
    EXPECT_EQ(NullDeviceInfo(d.Path()).DeviceUniqueIdentifier(), id);
}

TEST(NullDeviceInfoTest, DefaultsAndSettableAnswers) {
    NullDeviceInfo info;
    EXPECT_EQ(info.InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_EQ(info.ScreenWidth(), 1080);
    EXPECT_EQ(info.ScreenHeight(), 1920);
    EXPECT_GT(info.ScreenDpi(), 0.0f);
    EXPECT_FALSE(info.OperatingSystem().empty());
    EXPECT_FALSE(info.DeviceModel().empty());

    info.SetInternetReachability(NetworkReachability::NotReachable);
    EXPECT_EQ(info.InternetReachability(), NetworkReachability::NotReachable);
    info.SetScreen(2400, 1080, 400.0f);
    EXPECT_EQ(info.ScreenWidth(), 2400);
    EXPECT_EQ(info.ScreenHeight(), 1080);
    EXPECT_EQ(info.ScreenDpi(), 400.0f);
    // Pins the enumerator's number, so reordering the enum fails here.
    EXPECT_EQ(static_cast<int>(NetworkReachability::ReachableViaCarrierDataNetwork), 1);
}

TEST(NullDeviceInfoTest, PermissionsAreGrantedOnRequestUnlessDenied) {
    const std::string camera = "android.permission.CAMERA";
    const std::string storage = "android.permission.WRITE_EXTERNAL_STORAGE";
    NullDeviceInfo info;
    EXPECT_FALSE(info.HasPermission(camera));  // nothing is granted before it is asked for
    info.RequestPermission(camera);
    EXPECT_TRUE(info.HasPermission(camera));

    // A denial set beforehand makes the request below have no effect.
    info.SetPermissionDenied(storage, true);
    info.RequestPermission(storage);
    EXPECT_FALSE(info.HasPermission(storage));

    // Denying also takes back a permission that was already granted.
    info.SetPermissionDenied(camera, true);  // revoked
    EXPECT_FALSE(info.HasPermission(camera));
    // Lifting the denial is followed by a new request, which now succeeds.
    info.SetPermissionDenied(storage, false);
    info.RequestPermission(storage);
    EXPECT_TRUE(info.HasPermission(storage));
    // Refused requests are recorded too, so storage appears twice. SetPermissionDenied itself adds
    // no entry.
    EXPECT_EQ(info.PermissionRequests(), (std::vector<std::string>{camera, storage, storage}));
}

}  // namespace
}  // namespace ash
