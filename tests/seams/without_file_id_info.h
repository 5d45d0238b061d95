// The stand-in shared by the test builds for file systems without FileIdInfo:
// the newer call gives no id, and answers every other question as the
// system's does.
#ifndef RECFLAT_TESTS_WITHOUT_FILE_ID_INFO_H
#define RECFLAT_TESTS_WITHOUT_FILE_ID_INFO_H

#include "windows_imports.h"

IMPORT_OF(GetFileInformationByHandleEx);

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

static void take_away_file_id_info()
{
    system_information = replace_import(&__imp_GetFileInformationByHandleEx, information_without_ids);
}

#endif
