#include "resources/update_http.h"

#include "base/settings.h"

namespace Ashframe {

ash::HttpClient& UpdateHttp() {
    // Leaked on purpose: transfers may still report from the worker while static objects are
    // being destroyed at exit.
    static ash::HttpClient* client = [] {
        ash::HttpClientOptions o;
        o.caFile = Settings::Current().httpCaFile;
        return new ash::HttpClient(o);
    }();
    return *client;
}

}  // namespace Ashframe
