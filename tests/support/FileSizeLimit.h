#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, no file of this process may grow past the limit: a write
// that crosses it is cut short and the next one fails with EFBIG, as on a
// disk that fills up half-way, without needing a disk of that size.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &FSignalBefore);
        ::getrlimit(RLIMIT_FSIZE, &FBefore);
        rlimit limited = FBefore;
        limited.rlim_cur = bytes;
        FSet = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FBefore);
        ::sigaction(SIGXFSZ, &FSignalBefore, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool set() const { return FSet; }

private:
    rlimit FBefore = {};
    struct sigaction FSignalBefore = {};
    bool FSet = false;
};
