// Windows has no descriptors of its own: the C runtime's stand on handles, and a file is known by
// its volume's serial number and its file index. Names are passed in the program's code page.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "system.h"

namespace volley::os {

namespace {

int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            return EIO;
    }
}

FileIdentity from_handle(HANDLE h) {
    FileIdentity id;
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_CHAR) return id;  // NUL, console
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return id;  // a pipe: nobody else's name
    id.comparable = true;
    id.by_id = true;
    id.volume = info.dwVolumeSerialNumber;
    id.number = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return id;
}

std::string full_path(const std::string& path) {
    char full[MAX_PATH * 4];
    return _fullpath(full, path.c_str(), sizeof full) ? std::string(full) : std::string();
}

}  // namespace

std::size_t last_separator(const std::string& path) {
    return path.find_last_of("/\\:");  // "C:x" is x in the current folder of C:
}

PathStatus path_status(const std::string& path) {
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) != 0) return {};
    return {true, (st.st_mode & _S_IFMT) == _S_IFDIR, (st.st_mode & _S_IFMT) == _S_IFREG,
            static_cast<unsigned>(st.st_mode & 0777)};
}

std::string real_path(const std::string& path) {
    return full_path(path);
}

std::FILE* standard_output_copy() {
    const int fd = _dup(_fileno(stdout));
    if (fd < 0) return nullptr;
    _setmode(fd, _O_BINARY);
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        _close(fd);
        errno = err;
    }
    return f;
}

unsigned new_file_mode() {
    return 0666;  // only the write bit means anything here
}

// The permission bits mean nothing here: a new file is writable, as the target it replaces.
std::FILE* create_temp_file(std::string& stem, unsigned /*mode*/) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        unsigned value = static_cast<unsigned>(GetTickCount64()) ^
                         static_cast<unsigned>(GetCurrentProcessId() << 16) ^
                         static_cast<unsigned>(attempt * 2654435761u);
        for (int i = 0; i < 6; ++i, value /= 36)
            name += "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
        const int fd =
            _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* f = _fdopen(fd, "wb");
        if (!f) {
            const int err = errno;
            _close(fd);
            _unlink(name.c_str());
            errno = err;
            return nullptr;
        }
        stem = name;
        return f;
    }
    errno = EEXIST;
    return nullptr;
}

int sync_file(std::FILE* file) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return FlushFileBuffers(h) ? 0 : errno_of(GetLastError());
}

int replace_file(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return errno_of(GetLastError());
}

void remove_file(const std::string& path) {
    _unlink(path.c_str());
}

int make_folder(const std::string& path) {
    return _mkdir(path.c_str()) == 0 ? 0 : errno;
}

FileIdentity identify_path(const std::string& path) {
    const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        const FileIdentity id = from_handle(h);
        CloseHandle(h);
        return id;
    }
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return {};  // there, unopenable
    // Not there yet: its full name, in one case, as the file system compares names.
    FileIdentity id;
    id.comparable = true;
    id.place = full_path(path);
    if (id.place.empty()) id.place = path;
    CharLowerBuffA(id.place.data(), static_cast<DWORD>(id.place.size()));
    return id;
}

FileIdentity identify_standard_stream(bool output) {
    return from_handle(reinterpret_cast<HANDLE>(_get_osfhandle(output ? 1 : 0)));
}

int open_for_reading(const std::string& path) {
    return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

bool fill_if_closed(int fd) {
    // No handle at all, or the runtime's mark for a stream with none (-2).
    const intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) return false;
    const int got = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (got >= 0 && got != fd) {
        _dup2(got, fd);
        _close(got);
    }
    return true;
}

void binary_standard_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

namespace {

void (*stop_handler)(int) = nullptr;
HANDLE main_thread = nullptr;

// Called on a thread of its own: the handler only notes the request, a read of keys that waits
// on the main thread returns (as a signal's interruption does), and the program goes on.
BOOL WINAPI on_console_event(DWORD event) {
    if (!stop_handler) return FALSE;
    stop_handler(static_cast<int>(event) + 1);
    if (main_thread) CancelSynchronousIo(main_thread);
    return TRUE;
}

}  // namespace

void catch_stop_requests(void (*handler)(int)) {
    stop_handler = handler;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread,
                    THREAD_TERMINATE, FALSE, 0);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace volley::os
