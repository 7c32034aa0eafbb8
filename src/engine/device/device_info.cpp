/*
 * Answers the headless device's queries, with the identifier and the permissions as the parts that
 * change through use. The identifier is looked for in memory, then in the file under the folder,
 * and is generated when neither yields a valid one; the result is cached in m_id, so one object
 * consults the file at most once. Permissions live in two sets, and a denial recorded beforehand
 * decides whether a request becomes a grant.
 */
#include "engine/device/device_info.h"

#include <sys/utsname.h>

#include <cctype>
#include <filesystem>
#include <random>

#include <openssl/rand.h>

#include "engine/core/file_util.h"
#include "engine/core/log.h"
#include "engine/core/text_util.h"

namespace ash {
namespace {

std::string hostOperatingSystem() {
    struct utsname u {};
    if (::uname(&u) != 0) return "Unknown";
    return std::string(u.sysname) + " " + u.release;
}

// Accepts exactly the form newId produces, so upper-case digits or a shortened file are refused
// and lead to a new identifier.
bool isIdText(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string newId() {
    unsigned char bytes[16];
    // RAND_bytes returns 1 on success; otherwise the bytes come from the standard library's random
    // device.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // The high four bits go first, so byte 0x3f becomes "3f" and 16 bytes give 32 digits.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string trimmed(std::string_view s) { return Trim(s); }

}  // namespace

NullDeviceInfo::NullDeviceInfo(std::string folder) : m_folder(std::move(folder)), m_os(hostOperatingSystem()) {}

std::string NullDeviceInfo::DeviceUniqueIdentifier() {
    if (!m_id.empty()) return m_id;
    if (m_folder.empty()) {
        m_id = newId();
        return m_id;
    }
    std::string path = (std::filesystem::path(m_folder) / kIdFileName).string();
    // The error_code overload keeps exists() from throwing; an error reads as a file that is not
    // there.
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::string error;
        if (auto text = ReadFile(path, &error)) {
            std::string id = trimmed(*text);
            if (isIdText(id)) {
                m_id = id;
                return m_id;
            }
            error = "it does not hold an identifier";
        }
        Log::Warning("device: cannot use '" + path + "' (" + error + "); making a new device identifier");
    }
    m_id = newId();
    std::string error;
    if (!CreateDirectories(m_folder, &error) || !WriteFileAtomic(path, m_id, &error)) {
        Log::Warning("device: cannot store the device identifier: " + error +
                     "; it will change on the next run");
    }
    return m_id;
}

void NullDeviceInfo::SetScreen(int width, int height, float dpi) {
    m_width = width;
    m_height = height;
    m_dpi = dpi;
}

void NullDeviceInfo::RequestPermission(std::string_view permission) {
    // Recorded before the denial test, so refused requests are listed too.
    m_requests.emplace_back(permission);
    if (m_denied.find(permission) == m_denied.end()) m_granted.emplace(permission);
}

bool NullDeviceInfo::HasPermission(std::string_view permission) const {
    return m_granted.find(permission) != m_granted.end();
}

void NullDeviceInfo::SetPermissionDenied(std::string_view permission, bool denied) {
    if (denied) {
        m_denied.emplace(permission);
        if (auto it = m_granted.find(permission); it != m_granted.end()) m_granted.erase(it);
    } else if (auto it = m_denied.find(permission); it != m_denied.end()) {
        // Lifting a denial grants nothing by itself; the permission has to be requested again.
        m_denied.erase(it);
    }
}

}  // namespace ash
