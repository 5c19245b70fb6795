#include "hosts/sdl/window_place.h"

#include "hosts/common/window_rules.h"

#include <SDL.h>

namespace korvo::sdl {

common::WindowPlace ChooseStartPlace(const std::string& saved) {
    common::WindowPlace p;
    if (common::ParsePlace(saved, p)) {
        // The top edge must be on a display, or the player could not move it.
        SDL_Rect top{p.x, p.y, p.w, 8}, display, both;
        for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i)
            if (SDL_GetDisplayBounds(i, &display) == 0 && SDL_IntersectRect(&top, &display, &both)) return p;
    }
    // Room for a frame and the desktop's panels, which SDL cannot measure
    // before the window exists.
    SDL_Rect usable{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 1024, 768};
    const common::ClientSize size = common::DefaultWindowSize(usable.w, usable.h);
    common::WindowPlace d;
    d.x = d.y = SDL_WINDOWPOS_CENTERED;
    d.w = size.w;
    d.h = size.h;
    return d;
}

}  // namespace korvo::sdl
