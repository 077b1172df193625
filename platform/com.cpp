/*
 * Maps POSIX errno values onto the system error numbers declared with the result codes, so stream
 * failures can be returned as HRESULTs through HResultFromErrno.
 */
#include "platform/com.h"

#include <cerrno>

DWORD Win32ErrorFromErrno(int err)
{
    switch (err) {
    // 0 maps to 0, which HRESULT_FROM_WIN32 turns into S_OK.
    case 0: return 0;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EIO: return ERROR_READ_FAULT;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    // Any value not listed, negative ones included, becomes the general failure.
    default: return ERROR_GEN_FAILURE;
    }
}
