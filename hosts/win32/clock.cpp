/*
 * Time comes from two sources: the performance counter, measured from construction, and the
 * system's file time, moved to 1970. The constructor reads one right after the other, so wallBase_
 * dates the zero of NowUs. The text conversions call Windows twice, for the length and then for
 * the characters, and give an empty string on failure.
 */
#include "hosts/win32/clock.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace korvo::win32 {

WinClock::WinClock() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    freq_ = f.QuadPart > 0 ? f.QuadPart : 1;
    base_ = c.QuadPart;
    wallBase_ = WallUs();
}

uint64_t WinClock::NowUs() const {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    uint64_t d = uint64_t(c.QuadPart - base_);
    // Seconds and remainder are converted apart, as d * 1000000 could overflow. At 10000000 ticks
    // a second, d = 25000000 gives 2000000 + 500000 = 2500000.
    return d / uint64_t(freq_) * 1000000u + d % uint64_t(freq_) * 1000000u / uint64_t(freq_);
}

uint64_t WinClock::WallUs() {
    // The precise clock exists from Windows 8 on.
    using Precise = void(WINAPI*)(LPFILETIME);
    // Looked up by name, once: a direct import would stop the program from loading where the
    // function is missing.
    static Precise precise = reinterpret_cast<Precise>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME ft;
    if (precise)
        precise(&ft);
    else
        GetSystemTimeAsFileTime(&ft);
    uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (t - 116444736000000000ull) / 10;  // 100 ns steps since 1601
}

void TraceInBinary() {
    if (TraceOn()) _setmode(_fileno(stderr), _O_BINARY);
}

std::string Utf8(const std::wstring& s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

}  // namespace korvo::win32
