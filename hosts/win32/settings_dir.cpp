#include "hosts/win32/settings_dir.h"

#include <windows.h>
#include <shlobj.h>

namespace korvo::win32 {

namespace {

bool FileExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether a file can be made in the folder: one is made and thrown away.
bool FolderWritable(const std::wstring& dir) {
    std::wstring probe = dir + L"Korvo.probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace

std::wstring ExePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return L"korvo.exe";
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::wstring SettingsFolder(const std::wstring& exePath) {
    std::wstring dir = exePath;
    while (!dir.empty() && dir.back() != L'\\') dir.pop_back();
    if (dir.empty() || FileExists(dir + L"Korvo.Cfg") || FolderWritable(dir)) return dir;
    wchar_t appdata[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, appdata))) {
        std::wstring mine = std::wstring(appdata) + L"\\Korvo";
        if (CreateDirectoryW(mine.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return mine + L"\\";
    }
    // Nowhere to write: the game plays with the defaults.
    return dir;
}

}  // namespace korvo::win32
