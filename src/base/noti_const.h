#pragma once
// Notification names and progress keys shared by the start-up command, the socket dispatch, the
// boot flow and the download workers.

namespace Ashframe {

struct NotiConst {
    /// Name of the start-up command.
    static constexpr const char* START_UP = "StartUp";
    /// Command that hands received socket messages to the scripts.
    static constexpr const char* DISPATCH_MESSAGE = "DispatchMessage";
    /// Status texts posted during extraction and update (nothing is registered for it).
    static constexpr const char* UPDATE_MESSAGE = "UpdateMessage";
    /// Worker event: a file was extracted.
    static constexpr const char* UPDATE_EXTRACT = "UpdateExtract";
    /// Worker event: download a file / a file was downloaded.
    static constexpr const char* UPDATE_DOWNLOAD = "UpdateDownload";
    /// Worker event: download progress.
    static constexpr const char* UPDATE_PROGRESS = "UpdateProgress";
    /// Key used by the loading panel.
    static constexpr const char* IsLoading = "IsLoading";
    /// Loading-bar key while the client initialises.
    static constexpr const char* LoadingRs = "LoadingRs";
    /// Loading-bar key while packaged resources are extracted.
    static constexpr const char* ExtractResource = "ExtractResource";
    /// Loading-bar key while updates download.
    static constexpr const char* downLoadingRs = "downLoadingRs";
};

}  // namespace Ashframe
