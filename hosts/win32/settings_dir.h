// Where the Windows edition keeps Korvo.Cfg.
//
// A portable copy (korvo.exe unpacked into a folder the player can write, or
// with a Korvo.Cfg already beside it) keeps the file beside the exe, as the
// DOS game did. An installed copy keeps it in %APPDATA%\Korvo\, made when
// needed: one under Program Files or under %LOCALAPPDATA%\Programs (where
// the setup program puts it for one user, a folder that user may write),
// one with the setup program's uninstall.exe beside it (installed into a
// folder the player chose), or one in any folder the player cannot write
// that has no Korvo.Cfg in it.
#pragma once
#include <string>

namespace korvo::win32 {

// The running exe's full path (UTF-16).
std::wstring ExePath();

// The folder for the settings file, ending in a backslash (UTF-16).
std::wstring SettingsFolder(const std::wstring& exePath);

}  // namespace korvo::win32
