#include "hosts/sdl/window_identity.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hosts/common/icon.h"
#include "platform/palette.h"

#ifndef KORVO_APP_ID
#define KORVO_APP_ID "korvo"
#endif

namespace korvo::sdl {

void NameTheApplication() {
    // SDL 2 reads the window class from the environment only; one the
    // player set is kept.
    setenv("SDL_VIDEO_X11_WMCLASS", KORVO_APP_ID, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", KORVO_APP_ID, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "Korvo");
}

void SetWindowIdentity(SDL_Window* window) {
    if (!window) return;
    constexpr int size = 64;
    const std::vector<uint8_t> px = common::IconPixels(size);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;  // a window without an icon still plays
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(icon->pixels) + y * icon->pitch);
        for (int x = 0; x < size; ++x) {
            const uint8_t c = px[size_t(y) * size + x];
            row[x] = c == common::IconClear ? 0u : 0xFF000000u | EgaPalette[c & 15];
        }
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace korvo::sdl
