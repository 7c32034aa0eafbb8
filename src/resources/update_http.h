#pragma once
// The web client shared by the update path (manifest check, download workers, package download).

#include "engine/net/http.h"

namespace Ashframe {

/// The process-wide web client of the update path, created on first use with the CA file of the
/// current settings (Settings::httpCaFile). Lives until the process ends. Any thread.
ash::HttpClient& UpdateHttp();

}  // namespace Ashframe
