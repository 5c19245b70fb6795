// The window host's window and picture: the window itself, its surface,
// the letterbox, the scaled picture and when a frame is worth presenting.
//
// The picture is scaled on the CPU ("sharp bilinear", hosts/common/scaler.h)
// and shown through the window's own surface, which needs no OpenGL: start-up
// stays quick and memory small on a machine without a GPU.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/frame_pacer.h"
#include "hosts/common/letterbox.h"
#include "hosts/common/scaler.h"
#include "hosts/common/window_place.h"
#include "hosts/sdl/host_clock.h"

namespace korvo::sdl {

class SdlWindow {
public:
    explicit SdlWindow(const HostClock& clock);
    ~SdlWindow() { Close(); }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Opens the video system and the window; on failure fills `why`.
    bool Open(std::string& why);
    void Close();
    bool IsOpen() const { return window_ != nullptr; }
    bool Owns(Uint32 windowId) const { return window_ && windowId == SDL_GetWindowID(window_); }

    // The window changed size, moved or was uncovered.
    void Resized() {
        surfaceStale_ = true;
        NotePlace();
    }
    void Moved() { NotePlace(); }
    void Exposed() {
        if (window_ && !surfaceStale_) wholeWindow_ = true;
    }
    void ToggleFullscreen();
    // Before Open: the window starts fullscreen (the command line's choice).
    void StartFullscreen(bool on) { startFullscreen_ = on; }
    // The command line chose fullscreen or a window: the remembered place
    // decides the size and position only.
    void StartStateChosen(bool chosen) { stateChosen_ = chosen; }

    bool FrameWanted() const { return window_ && pacer_.Wanted(surfaceStale_ || wholeWindow_); }
    uint64_t NextPresentUs() const { return pacer_.NextUs(); }
    // Sends the changed part of the picture. With a deadline (inside a
    // Delay), only when that can be done before it.
    bool Present(uint64_t deadlineUs);

    // Window pixels <-> screen pixels through the letterbox.
    void WindowToScreen(int wx, int wy, int& x, int& y);
    // The game moved the pointer: so does the system's, if it is over us.
    void WarpPointer(int x, int y);

    // Trace: a key arrived; its answer is the next picture.
    void NoteKeyArrival();
    uint64_t FirstPresentWall() const { return firstPresentWall_; }
    uint64_t LastPresentWall() const { return lastPresentWall_; }

private:
    bool SetUpSurface();
    // The window's place while neither maximised nor fullscreen, kept in
    // the options when the window closes.
    void NotePlace();
    std::string PlaceNow();
    void KeepPlace();
    bool Geometry(common::WindowGeometry& g);
    void ScreenToWindow(int x, int y, int& wx, int& wy);

    const HostClock& clock_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window's, or a 32-bit stand-in
    SDL_Surface* staging_ = nullptr;  // when the window's is not 32-bit
    bool videoUp_ = false;
    bool fullscreen_ = false;
    bool byHand_ = false;  // fullscreen without a window manager
    bool startFullscreen_ = false;
    bool stateChosen_ = false;
    common::WindowPlace normal_;
    std::string placeKept_;  // the place as the window opened or was last written
    int windowedW_ = 640, windowedH_ = 480;
    int windowedX_ = 0, windowedY_ = 0;
    bool surfaceStale_ = true;
    bool wholeWindow_ = false;  // borders too: after a resize or an expose
    SDL_Rect dest_{0, 0, 0, 0};  // scaled picture inside the surface
    common::SharpScaler scaler_;
    std::vector<uint8_t> frame_;
    common::FramePacer pacer_;
    // What a present costs: fixed part and part per pixel (recent worst).
    double presentFixedUs_ = 300;
    double presentNsPerPixel_ = 3;
    std::vector<SDL_Rect> sdlRects_;

    uint64_t lastPresentWall_ = 0;
    uint64_t firstPresentWall_ = 0;
    uint64_t keyArrivalUs_ = 0;  // a key waits for its picture (trace only)
    uint64_t keyArrivalGen_ = 0;
};

}  // namespace korvo::sdl
