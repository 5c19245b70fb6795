/*
 * Announces a game on the local network and collects those announced by others, through an Avahi
 * client library opened at run time; where it is not built for Linux, both calls simply fail. The
 * first Announce or Found opens the library, the client and a poll thread of Avahi's. From then on
 * browsing runs on that thread: a new service is resolved, its game goes into a list guarded by a
 * mutex, and the wake tells the owner, who calls Found again for a copy. A blocking helper polls a
 * network for some seconds and formats the result as text.
 */
#include "hosts/link/local_games.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "link/protocol.h"

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace korvo::net {

namespace {
// Announce registers under this type and Found browses for it, so a change here hides games from
// programs that keep the old one.
constexpr char kServiceType[] = "_korvo._tcp";
}  // namespace

#if defined(__linux__)

namespace {

// The few parts of libavahi-client's ABI (soname 3) used here, looked up
// at run time: the library is the desktop's, and may not be there.
struct AvahiPoll;
// These stay incomplete types: only pointers to them are passed around, so no Avahi header is
// needed to build.
struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;
struct AvahiStringList;
struct AvahiAddress;
// With no header included, nothing checks these constants at build time; they must equal the
// values in Avahi's own enums. -1 means any interface or any protocol.
constexpr int kIfUnspec = -1, kProtoUnspec = -1, kProtoInet = 0;
constexpr int kClientRunning = 2, kClientFailure = 100, kClientNoFail = 2;
constexpr int kBrowserNew = 0, kBrowserRemove = 1;
constexpr int kResolverFound = 0;
// Open tells this error apart from the rest to give a plainer reason than Avahi's own text.
constexpr int kErrNoDaemon = -26;

using ClientCallback = void (*)(AvahiClient*, int state, void*);
using GroupCallback = void (*)(AvahiEntryGroup*, int state, void*);
using BrowseCallback = void (*)(AvahiServiceBrowser*, int iface, int proto, int event, const char* name,
                                const char* type, const char* domain, int flags, void*);
using ResolveCallback = void (*)(AvahiServiceResolver*, int iface, int proto, int event, const char* name,
                                 const char* type, const char* domain, const char* host, const AvahiAddress* a,
                                 uint16_t port, AvahiStringList* txt, int flags, void*);

// The pointers have no initial values and may be called only after Load has returned true. Their
// signatures are copied by hand and must match the library's exactly.
struct Api {
    void* client = nullptr;
    void* common = nullptr;
    AvahiThreadedPoll* (*pollNew)();
    int (*pollStart)(AvahiThreadedPoll*);
    int (*pollStop)(AvahiThreadedPoll*);
    void (*pollFree)(AvahiThreadedPoll*);
    const AvahiPoll* (*pollGet)(AvahiThreadedPoll*);
    void (*lock)(AvahiThreadedPoll*);
    void (*unlock)(AvahiThreadedPoll*);
    AvahiClient* (*clientNew)(const AvahiPoll*, int flags, ClientCallback, void*, int* error);
    void (*clientFree)(AvahiClient*);
    int (*clientErrno)(AvahiClient*);
    const char* (*strerror)(int);
    AvahiEntryGroup* (*groupNew)(AvahiClient*, GroupCallback, void*);
    int (*groupFree)(AvahiEntryGroup*);
    int (*groupReset)(AvahiEntryGroup*);
    int (*groupCommit)(AvahiEntryGroup*);
    // The variable arguments are the TXT strings, ended by a null char pointer.
    int (*groupAdd)(AvahiEntryGroup*, int iface, int proto, int flags, const char* name, const char* type,
                    const char* domain, const char* host, uint16_t port, ...);
    AvahiServiceBrowser* (*browserNew)(AvahiClient*, int iface, int proto, const char* type, const char* domain,
                                       int flags, BrowseCallback, void*);
    int (*browserFree)(AvahiServiceBrowser*);
    AvahiServiceResolver* (*resolverNew)(AvahiClient*, int iface, int proto, const char* name, const char* type,
                                         const char* domain, int aproto, int flags, ResolveCallback, void*);
    int (*resolverFree)(AvahiServiceResolver*);
    char* (*addressPrint)(char*, size_t, const AvahiAddress*);
    AvahiStringList* (*listFind)(AvahiStringList*, const char* key);
    int (*listPair)(AvahiStringList*, char** key, char** value, size_t* size);
    // Strings handed out by listPair are allocated by Avahi, so they go back through this function
    // and not the C library's free.
    void (*free)(void*);

    template <typename F>
    bool Get(void* lib, const char* name, F& f) {
        // The cast takes the signature on trust: a wrong declaration above would still load and
        // only go wrong when called.
        f = reinterpret_cast<F>(dlsym(lib, name));
        return f != nullptr;
    }
    // All or nothing: one missing library or symbol gives false, and && stops at the first
    // failure, leaving the later pointers unset.
    bool Load() {
        client = dlopen("libavahi-client.so.3", RTLD_NOW | RTLD_LOCAL);
        common = dlopen("libavahi-common.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!client || !common) return false;
        return Get(common, "avahi_threaded_poll_new", pollNew) && Get(common, "avahi_threaded_poll_start", pollStart) &&
               Get(common, "avahi_threaded_poll_stop", pollStop) && Get(common, "avahi_threaded_poll_free", pollFree) &&
               Get(common, "avahi_threaded_poll_get", pollGet) && Get(common, "avahi_threaded_poll_lock", lock) &&
               Get(common, "avahi_threaded_poll_unlock", unlock) && Get(common, "avahi_strerror", strerror) &&
               Get(common, "avahi_address_snprint", addressPrint) &&
               Get(common, "avahi_string_list_find", listFind) &&
               Get(common, "avahi_string_list_get_pair", listPair) && Get(common, "avahi_free", free) &&
               Get(client, "avahi_client_new", clientNew) && Get(client, "avahi_client_free", clientFree) &&
               Get(client, "avahi_client_errno", clientErrno) && Get(client, "avahi_entry_group_new", groupNew) &&
               Get(client, "avahi_entry_group_free", groupFree) && Get(client, "avahi_entry_group_reset", groupReset) &&
               Get(client, "avahi_entry_group_commit", groupCommit) &&
               Get(client, "avahi_entry_group_add_service", groupAdd) &&
               Get(client, "avahi_service_browser_new", browserNew) &&
               Get(client, "avahi_service_browser_free", browserFree) &&
               Get(client, "avahi_service_resolver_new", resolverNew) &&
               Get(client, "avahi_service_resolver_free", resolverFree);
    }
};

}  // namespace

// The handles are set by the game's thread; group and browser can exist only once Open has
// succeeded, so either being non-null means poll and api are usable. Avahi's callbacks get a
// pointer to this object, which must therefore outlive the poll's thread.
struct LocalGames::State {
    LinkWake wake;
    Api api;
    bool tried = false, loaded = false;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    std::string why;  // why nothing can be found, in the player's words
    // On the poll's thread, read on the game's under the mutex.
    std::mutex mu;
    std::vector<LocalGame> games;
    bool running = false;
    // What is announced: kept to announce again when the daemon comes back.
    std::string name;
    uint8_t size = 0;
    uint16_t port = 0;
    bool announcing = false;

    // OnClient and OnBrowse call this with mu held, on Avahi's thread. The wake must only signal:
    // calling Found from inside it would lock mu a second time.
    void Woken() {
        if (wake) wake();
    }

    // Tries once in the object's life. Later calls answer from `client`, so after a failure they
    // return false at once and `why` keeps the first reason.
    bool Open() {
        if (tried) return client != nullptr;
        tried = true;
        loaded = api.Load();
        if (!loaded) {
            why = "no Avahi on this computer (libavahi-client)";
            return false;
        }
        poll = api.pollNew();
        if (!poll) {
            why = "Avahi could not start";
            return false;
        }
        int error = 0;
        client = api.clientNew(api.pollGet(poll), 0, &State::OnClient, this, &error);
        if (!client) {
            why = error == kErrNoDaemon ? "no Avahi daemon runs here"
                                        : std::string("Avahi: ") + api.strerror(error);
            api.pollFree(poll);
            poll = nullptr;
            return false;
        }
        // Set without the mutex, and before pollStart, because the poll's thread does not exist
        // yet.
        running = true;
        api.pollStart(poll);
        return true;
    }

    // The client comes from the argument and not from s->client, since Avahi can call this from
    // within clientNew, before that has returned. Only failure is acted on: the list is emptied
    // and Found then reports `why`.
    static void OnClient(AvahiClient* c, int state, void* self) {
        auto* s = static_cast<State*>(self);
        if (state == kClientFailure) {
            std::lock_guard<std::mutex> l(s->mu);
            s->running = false;
            s->games.clear();
            s->why = std::string("Avahi: ") + s->api.strerror(s->api.clientErrno(c));
            s->Woken();
        }
        (void)kClientRunning;
    }

    // Group states are ignored, so true from Announce means that Avahi accepted the request, not
    // that the service is already visible to others.
    static void OnGroup(AvahiEntryGroup*, int, void*) {}

    // Lines of TXT: "v=2", "size=10", "name=Bob".
    static std::string Txt(Api& api, AvahiStringList* txt, const char* key) {
        // A missing key and a key without a value both end as an empty string, which the callers
        // treat as not given.
        AvahiStringList* e = api.listFind(txt, key);
        if (!e) return {};
        char *k = nullptr, *v = nullptr;
        size_t n = 0;
        if (api.listPair(e, &k, &v, &n) != 0) return {};
        std::string out = v ? std::string(v, n) : std::string();
        api.free(k);
        api.free(v);
        return out;
    }

    // Answers one resolver started by OnBrowse. It runs on the poll's thread, with the poll's lock
    // already held.
    static void OnResolved(AvahiServiceResolver* r, int, int, int event, const char* name, const char*,
                           const char*, const char*, const AvahiAddress* a, uint16_t port, AvahiStringList* txt,
                           int, void* self) {
        auto* s = static_cast<State*>(self);
        if (event == kResolverFound && a && name) {
            char where[64] = {};
            s->api.addressPrint(where, sizeof where, a);
            LocalGame g;
            // What a stranger announces is shown as text only: cleaned as a
            // partner's name is, a size in range or none.
            g.name = link::CleanName(Txt(s->api, txt, "name").empty() ? name : Txt(s->api, txt, "name"));
            g.address = where;
            g.port = port;
            const int size = std::atoi(Txt(s->api, txt, "size").c_str());
            // "10" gives 10, while "21", "abc" or no size at all gives 0, and a game of size 0 is
            // not listed below.
            g.size = uint8_t(size >= 5 && size <= 20 ? size : 0);
            const int v = std::atoi(Txt(s->api, txt, "v").c_str());
            g.version = uint8_t(v > 0 && v < 256 ? v : 0);
            // The raw service name is kept as the key because a removal event carries that name
            // and not the one in TXT. A game announced as "Bob (4000)" can be listed as "Bob".
            const std::string key = name;
            {
                std::lock_guard<std::mutex> l(s->mu);
                auto& gs = s->games;
                // The same game may resolve more than once, for instance over two interfaces.
                // Dropping the old entry first prevents doubles and lets a new size or version
                // replace the old. Size and version are therefore left out of the comparison.
                gs.erase(std::remove_if(gs.begin(), gs.end(), [&](const LocalGame& o) { return o.name == g.name && o.address == g.address && o.port == g.port; }), gs.end());
                // At most nine games are listed; one that arrives when the list is full is left
                // out.
                if (g.size && gs.size() < 9) gs.push_back(g);
                s->keys.push_back({key, g});
            }
            s->Woken();
        }
        // Each resolver is used for one answer, found or failed, and is freed here. This comes
        // last because the name, address and TXT list belong to the event.
        s->api.resolverFree(r);
    }

    // The service's own name (as announced) -> the game it resolved to.
    std::vector<std::pair<std::string, LocalGame>> keys;

    static void OnBrowse(AvahiServiceBrowser*, int iface, int proto, int event, const char* name, const char* type,
                         const char* domain, int, void* self) {
        auto* s = static_cast<State*>(self);
        if (event == kBrowserNew) {
            // Only an IPv4 address is asked for. The resolver's pointer is not stored, as
            // OnResolved receives it and frees it.
            s->api.resolverNew(s->client, iface, proto, name, type, domain, kProtoInet, 0, &State::OnResolved, s);
        } else if (event == kBrowserRemove && name) {
            std::lock_guard<std::mutex> l(s->mu);
            // One service name may have several keys, one for each time it resolved, so the loop
            // goes on after a match. When "Bob (4000)" goes, every game kept under that key leaves
            // the list.
            for (auto it = s->keys.begin(); it != s->keys.end();) {
                if (it->first == name) {
                    const LocalGame& g = it->second;
                    auto& gs = s->games;
                    gs.erase(std::remove_if(gs.begin(), gs.end(), [&](const LocalGame& o) {
                                 return o.name == g.name && o.address == g.address && o.port == g.port;
                             }),
                             gs.end());
                    it = s->keys.erase(it);
                } else {
                    ++it;
                }
            }
            s->Woken();
        }
    }
};

// Nothing is loaded here. The wake is stored before any thread exists, so Woken can read it
// without a lock.
LocalGames::LocalGames(LinkWake wake) : s_(std::make_unique<State>()) { s_->wake = std::move(wake); }

LocalGames::~LocalGames() {
    // The poll's thread ends first: no callback runs while all is freed.
    if (s_->poll) s_->api.pollStop(s_->poll);
    // With the thread stopped, no poll lock is needed. Browser and group go before the client they
    // were made from, and the poll goes last because the client runs on it.
    if (s_->browser) s_->api.browserFree(s_->browser);
    if (s_->group) s_->api.groupFree(s_->group);
    if (s_->client) s_->api.clientFree(s_->client);
    if (s_->poll) s_->api.pollFree(s_->poll);
}

bool LocalGames::Announce(const std::string& name, uint8_t size, uint16_t port) {
    if (!s_->Open()) return false;
    Api& api = s_->api;
    // Avahi's objects may be touched from outside its thread only under this lock, since callbacks
    // can be running at the same time.
    api.lock(s_->poll);
    bool ok = false;
    if (!s_->group) s_->group = api.groupNew(s_->client, &State::OnGroup, s_.get());
    if (s_->group) {
        // Withdraws what was announced before, so a second call replaces the first game and does
        // not add another.
        api.groupReset(s_->group);
        const std::string v = "v=" + std::to_string(link::kVersion), sz = "size=" + std::to_string(size),
                          who = "name=" + link::CleanName(name);
        // The service's name is the player's; a second game of the same
        // name on the network is told apart by its port.
        const std::string service = link::CleanName(name) + " (" + std::to_string(port) + ")";
        ok = api.groupAdd(s_->group, kIfUnspec, kProtoUnspec, 0, service.c_str(), kServiceType, nullptr, nullptr,
                          port, v.c_str(), sz.c_str(), who.c_str(), static_cast<const char*>(nullptr)) == 0 &&
             api.groupCommit(s_->group) == 0;
    }
    api.unlock(s_->poll);
    return ok;
}

// The emptied group is kept for the next Announce. Without a group nothing was ever announced, and
// the poll may not even exist.
void LocalGames::Unannounce() {
    if (!s_->group) return;
    s_->api.lock(s_->poll);
    s_->api.groupReset(s_->group);
    s_->api.unlock(s_->poll);
}

// The first call starts the browser and will usually return true with an empty list; games appear
// in later calls, after the wake. False means that looking is not possible, with the reason in
// `why`.
bool LocalGames::Found(std::vector<LocalGame>& games, std::string& why) {
    games.clear();
    if (!s_->Open()) {
        why = s_->why;
        return false;
    }
    if (!s_->browser) {
        s_->api.lock(s_->poll);
        s_->browser = s_->api.browserNew(s_->client, kIfUnspec, kProtoUnspec, kServiceType, nullptr, 0,
                                         &State::OnBrowse, s_.get());
        // The poll's lock is released before mu is taken below. Callbacks take mu while holding
        // the poll's lock, so nesting the two the other way round could deadlock.
        s_->api.unlock(s_->poll);
        if (!s_->browser) {
            why = std::string("Avahi: ") + s_->api.strerror(s_->api.clientErrno(s_->client));
            return false;
        }
    }
    std::lock_guard<std::mutex> l(s_->mu);
    if (!s_->running) {
        why = s_->why;
        return false;
    }
    games = s_->games;
    return true;
}

#else

// Windows: the system's DNS-SD (DnsServiceBrowse) is not offered by Wine,
// where this edition is tested; it does not look rather than look unproved.
struct LocalGames::State {};
LocalGames::LocalGames(LinkWake) : s_(std::make_unique<State>()) {}
LocalGames::~LocalGames() = default;
bool LocalGames::Announce(const std::string&, uint8_t, uint16_t) { return false; }
void LocalGames::Unannounce() {}
// Fails just as the Linux version does without Avahi, with an empty list and a reason, so callers
// need no separate case.
bool LocalGames::Found(std::vector<LocalGame>& games, std::string& why) {
    games.clear();
    why = "this edition cannot look on this network";
    return false;
}

#endif

// Blocks the calling thread. Returns 1 with the reason in `out` when looking fails, and 0
// otherwise, even if no game was found.
int ListLocalGames(LinkNetwork& network, double seconds, std::string& out) {
    std::vector<LocalGame> games;
    std::string why;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool ok = network.LocalGames(games, why);
    // A failed ask ends the wait early. With 0.25 seconds the network is asked at about 0, 100,
    // 200 and 300 ms, so the call can overrun by one sleep; with 0 it is asked once.
    while (ok && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ok = network.LocalGames(games, why);
    }
    if (!ok) {
        // A network that fails without giving a reason gets a general one here.
        out = "Games on this network: " + (why.empty() ? std::string("not looked for in this edition") : why) + "\n";
        return 1;
    }
    if (games.empty()) out = "No games found on this network.\n";
    out.clear();
    // Games are numbered from 1, in the order of the last answer.
    for (size_t i = 0; i < games.size(); ++i)
        out += std::to_string(i + 1) + " " + games[i].name + ", size " + std::to_string(games[i].size) + ", " +
               games[i].address + " port " + std::to_string(games[i].port) + "\n";
    if (games.empty()) out = "No games found on this network.\n";
    return 0;
}

}  // namespace korvo::net
