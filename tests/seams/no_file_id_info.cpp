// recflat as on a file system without FileIdInfo (FAT, exFAT, shares that
// Samba or Windows 7 serve, Windows 7 itself): the newer call gives no id, the
// older call's file index is there. Windows answers the older call for every
// file; Wine answers it for no handle that it made from a file the shell
// redirected, so the stand-in gives the index there as the low 64 bits of the
// newer call's id.
#include "without_file_id_info.h"

#include <cstring>

namespace recflat {

IMPORT_OF(GetFileInformationByHandle);

static decltype(&GetFileInformationByHandle) system_index;

static BOOL WINAPI index_of_every_file(HANDLE file, BY_HANDLE_FILE_INFORMATION* info)
{
    if (system_index(file, info))
        return TRUE;
    FILE_ID_INFO newer;
    if (!system_information(file, FileIdInfo, &newer, sizeof newer))
        return FALSE;
    *info = {};
    info->dwVolumeSerialNumber = static_cast<DWORD>(newer.VolumeSerialNumber);
    std::memcpy(&info->nFileIndexLow, newer.FileId.Identifier, 4);
    std::memcpy(&info->nFileIndexHigh, newer.FileId.Identifier + 4, 4);
    return TRUE;
}

static const bool replaced = [] {
    take_away_file_id_info();
    system_index = replace_import(&__imp_GetFileInformationByHandle, index_of_every_file);
    return true;
}();

}  // namespace recflat
