// recflat as on a file system that tells no file's identity: neither the newer
// call's id nor the older call's file index is there.
#include "windows_imports.h"

IMPORT_OF(GetFileInformationByHandleEx);
IMPORT_OF(GetFileInformationByHandle);

static decltype(&GetFileInformationByHandleEx) system_information;

static BOOL WINAPI information_without_ids(
    HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size)
{
    if (kind == FileIdInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return system_information(file, kind, info, size);
}

static BOOL WINAPI no_index(HANDLE, BY_HANDLE_FILE_INFORMATION*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

static const bool replaced = [] {
    system_information = replace_import(&__imp_GetFileInformationByHandleEx, information_without_ids);
    replace_import(&__imp_GetFileInformationByHandle, no_index);
    return true;
}();
