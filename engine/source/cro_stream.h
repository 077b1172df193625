// CROStream: a read-only IStream over one local regular file, handed to the
// Windows Media reader, which reads the source only through it. Reads, seeks
// and reports the size; refuses every writing, locking and cloning call.
// References may be taken and given up on any thread; reading and seeking
// share one file position, so one client uses it from one thread at a time.
#pragma once

#include <atomic>

#include "platform/com.h"

class CROStream final : public IStream {
public:
    // The creator holds the first reference and gives it up with Release.
    CROStream();

    // Opens path for reading. Only a regular file opens: a FIFO, a device or
    // a folder gives E_FAIL and leaves the stream without a file (a FIFO is
    // opened without waiting for a writer). A failing open gives the system
    // error as a result code (ERROR_FILE_NOT_FOUND for a missing file).
    HRESULT Open(const char* path);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // S_OK also when fewer bytes, or none at the end, were read.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    // move is a signed byte distance from origin (STREAM_SEEK_SET/CUR/END).
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override;
    HRESULT SetSize(uint64_t new_size) override;
    HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(uint64_t offset, uint64_t count, DWORD lock_type) override;
    HRESULT UnlockRegion(uint64_t offset, uint64_t count, DWORD lock_type) override;
    // Needs STATFLAG_NONAME; reports STGTY_STREAM and the size, nothing else.
    HRESULT Stat(STATSTG* stat, DWORD flags) override;
    HRESULT Clone(IStream** clone) override;

    bool HasFile() const { return file >= 0; }

private:
    ~CROStream();  // through Release only; closes the file

    int file;                        // descriptor, -1 without a file
    std::atomic<int32_t> ref_count;  // the creator's reference counts
};
