/*
 * Gives a read-only IStream over a POSIX file descriptor. Open accepts only a regular file; Read,
 * Seek and Stat map to read, lseek and fstat, with errno turned into an HRESULT, and the writing,
 * locking and cloning methods return E_NOTIMPL. The reference count starts at one for the creator,
 * and the object deletes itself when it reaches zero.
 */
#include "engine/source/cro_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CROStream::CROStream() : file(-1), ref_count(1) {}

CROStream::~CROStream()
{
    if (file >= 0) ::close(file);
}

HRESULT CROStream::Open(const char* path)
{
    if (!path) return E_INVALIDARG;
    // Opening again closes the earlier file; after any failure file is -1.
    if (file >= 0) {
        ::close(file);
        file = -1;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below anyway. It has no effect on the reads of a regular file.
    file = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return HResultFromErrno(errno);
    struct stat st {};
    // A file that is not regular, or cannot be checked, gives E_FAIL rather than an errno code.
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(file);
        file = -1;
        return E_FAIL;
    }
    const int flags = ::fcntl(file, F_GETFL);
    // Blocking reads are restored; a failing fcntl is not reported.
    if (flags >= 0) ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
    return S_OK;
}

HRESULT CROStream::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    // ISequentialStream is deliberately not offered: clients ask for IStream.
    if (riid == IID_IUnknown || riid == IID_IStream) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Relaxed ordering suffices for adding a reference; Release uses acq_rel so the delete sees every
// earlier use.
ULONG CROStream::AddRef() { return static_cast<ULONG>(ref_count.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG CROStream::Release()
{
    const int32_t left = ref_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    // Zero is returned for the deleting call and for any count driven below zero.
    return left > 0 ? static_cast<ULONG>(left) : 0;
}

HRESULT CROStream::Read(void* buffer, ULONG count, ULONG* read)
{
    ssize_t got;
    do {
        // Retried while a signal interrupts it; a short read, or 0 at end of file, is S_OK with
        // the count in *read.
        got = ::read(file, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const HRESULT hr = HResultFromErrno(errno);
        if (read) *read = 0;
        return hr;
    }
    if (read) *read = static_cast<ULONG>(got);
    return S_OK;
}

HRESULT CROStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT CROStream::Seek(int64_t move, DWORD origin, uint64_t* new_position)
{
    int whence;
    // An origin other than the three stream origins gives E_INVALIDARG.
    switch (origin) {
    case STREAM_SEEK_SET: whence = SEEK_SET; break;
    case STREAM_SEEK_CUR: whence = SEEK_CUR; break;
    case STREAM_SEEK_END: whence = SEEK_END; break;
    default: return E_INVALIDARG;
    }
    const off_t pos = ::lseek(file, static_cast<off_t>(move), whence);
    if (pos < 0) {
        // A target before the start is the one invalid position of a file.
        if (errno == EINVAL) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
        return HResultFromErrno(errno);
    }
    if (new_position) *new_position = static_cast<uint64_t>(pos);
    return S_OK;
}

HRESULT CROStream::SetSize(uint64_t) { return E_NOTIMPL; }
HRESULT CROStream::CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) { return E_NOTIMPL; }
HRESULT CROStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT CROStream::Revert() { return E_NOTIMPL; }
HRESULT CROStream::LockRegion(uint64_t, uint64_t, DWORD) { return E_NOTIMPL; }
HRESULT CROStream::UnlockRegion(uint64_t, uint64_t, DWORD) { return E_NOTIMPL; }

HRESULT CROStream::Stat(STATSTG* stat, DWORD flags)
{
    // Only STATFLAG_NONAME is accepted, so no name is ever allocated; just the type and size are
    // filled in.
    if (!stat || flags != STATFLAG_NONAME) return E_INVALIDARG;
    struct stat st {};
    if (::fstat(file, &st) != 0) return HResultFromErrno(errno);
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize = static_cast<uint64_t>(st.st_size);
    return S_OK;
}

HRESULT CROStream::Clone(IStream**) { return E_NOTIMPL; }
