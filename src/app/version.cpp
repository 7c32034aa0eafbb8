namespace Ashframe {
/// Version of the client build, shown by `ashclient --version`.
const char* ClientVersion() { return "0.1.0"; }
}  // namespace Ashframe
