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

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return L"";
    std::wstring s = path;
    while (!s.empty() && s.back() == L'\\') s.pop_back();
    return s;
}

// Inside `base` (a folder path without the last separator), any case.
bool Within(const std::wstring& dir, const std::wstring& base) {
    if (base.empty() || dir.size() <= base.size() || dir[base.size()] != L'\\') return false;
    return CompareStringOrdinal(dir.c_str(), int(base.size()), base.c_str(), int(base.size()), TRUE) == CSTR_EQUAL;
}

// Where installers put programs: Program Files (for all users) and
// %LOCALAPPDATA%\Programs (for one, which that user may write).
bool InstalledFolder(const std::wstring& dir) {
    const std::wstring local = KnownFolder(CSIDL_LOCAL_APPDATA);
    return Within(dir, KnownFolder(CSIDL_PROGRAM_FILES)) || Within(dir, KnownFolder(CSIDL_PROGRAM_FILESX86)) ||
           (!local.empty() && Within(dir, local + L"\\Programs"));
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
    if (dir.empty()) return dir;
    // The setup program's uninstaller beside the exe: installed, wherever.
    const bool installed = InstalledFolder(dir) || FileExists(dir + L"uninstall.exe");
    if (!installed && (FileExists(dir + L"Korvo.Cfg") || FolderWritable(dir))) return dir;
    wchar_t appdata[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, appdata))) {
        std::wstring mine = std::wstring(appdata) + L"\\Korvo";
        if (CreateDirectoryW(mine.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return mine + L"\\";
    }
    // Nowhere to write: the game plays with the defaults.
    return dir;
}

}  // namespace korvo::win32
