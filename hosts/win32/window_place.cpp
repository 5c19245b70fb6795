/*
 * Picks the rectangle the window opens in and turns a live window's placement back into the text
 * to save. ChooseStartPlace first fills in a centred default, then lays the saved place over it
 * only if the text parses and its caption touches a monitor. DescribePlace is the way back,
 * through the same common::WindowPlace.
 */
#include "hosts/win32/window_place.h"

#include <algorithm>

#include "hosts/common/window_place.h"

namespace korvo::win32 {

StartPlace ChooseStartPlace(const std::string& saved, DWORD style) {
    StartPlace s;
    RECT work{0, 0, 1024, 768};
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi)) work = mi.rcWork;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
    const int workW = work.right - work.left, workH = work.bottom - work.top;
    const common::ClientSize size = common::FirstClientSize(workW, workH, frameW, frameH);
    const int w = size.w + frameW, h = size.h + frameH;
    const int x = work.left + std::max(0, (workW - w) / 2), y = work.top + std::max(0, (workH - h) / 2);
    s.frame = RECT{x, y, x + w, y + h};

    common::WindowPlace p;
    if (!common::ParsePlace(saved, p)) return s;
    // Taken before the monitor check, so fullscreen survives even when the saved rectangle is
    // turned down.
    s.fullscreen = p.fullscreen;
    // The title bar must be on a monitor, or the player could not move it.
    RECT r{p.x, p.y, p.x + p.w, p.y + p.h};
    // AdjustWindowRectEx grows an empty client rectangle, so frame.top is minus the height above
    // the client: -31 gives a strip 31 pixels high.
    RECT caption{r.left, r.top, r.right, r.top + std::max<LONG>(-frame.top, 8)};
    if (!MonitorFromRect(&caption, MONITOR_DEFAULTTONULL)) return s;
    s.remembered = true;
    s.placement.length = sizeof s.placement;
    s.placement.showCmd = p.maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    s.placement.rcNormalPosition = r;
    return s;
}

std::string DescribePlace(const WINDOWPLACEMENT& wp, bool fullscreen) {
    common::WindowPlace p;
    const RECT& r = wp.rcNormalPosition;
    p.x = r.left;
    p.y = r.top;
    p.w = r.right - r.left;
    p.h = r.bottom - r.top;
    // A minimised window that would restore to maximised counts as maximised.
    p.maximised = wp.showCmd == SW_SHOWMAXIMIZED ||
                  (wp.showCmd == SW_SHOWMINIMIZED && (wp.flags & WPF_RESTORETOMAXIMIZED));
    p.fullscreen = fullscreen;
    return common::PlaceText(p);
}

}  // namespace korvo::win32
