/*
 * Holds one process-wide transport factory behind a mutex and opens link transports through it,
 * giving null while none is set.
 */
#include <mutex>
#include <utility>

#include "link/transport.h"

namespace korvo {

namespace {
std::mutex factoryMu;
LinkTransportFactory& Factory() {
    static LinkTransportFactory f;
    return f;
}
}  // namespace

void SetLinkTransportFactory(LinkTransportFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMu);
    Factory() = std::move(factory);
}

std::unique_ptr<LinkTransport> OpenLinkTransport(const LinkPlace& place) {
    LinkTransportFactory f;
    {
        std::lock_guard<std::mutex> lock(factoryMu);
        // Copied under the lock but called outside it, so a slow factory holds up nobody.
        f = Factory();
    }
    return f ? f(place) : nullptr;
}

}  // namespace korvo
