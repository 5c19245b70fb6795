#include "platform/files.h"

#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace korvo {

std::filesystem::path FilePath(const std::string& utf8) {
    // char8_t text is UTF-8 wherever the path is stored in another form.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::FILE* OpenFile(const std::string& utf8, const char* mode) {
#ifdef _WIN32
    const std::wstring name = FilePath(utf8).wstring();
    if (std::strchr(mode, 'x')) {
        // Windows' C library has no "x": the same from the open flags.
        int flags = _O_BINARY | _O_CREAT | _O_EXCL | (std::strchr(mode, '+') ? _O_RDWR : _O_WRONLY);
        int fd = _wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
        if (fd < 0) return nullptr;
        std::FILE* f = _fdopen(fd, std::strchr(mode, '+') ? "w+b" : "wb");
        if (!f) _close(fd);
        return f;
    }
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(name.c_str(), wmode.c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

}  // namespace korvo
