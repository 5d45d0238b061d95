// recflat as on a file system that tells no file's identity: neither the newer
// call's id nor the older call's file index is there.
#include "without_file_id_info.h"

namespace recflat {

IMPORT_OF(GetFileInformationByHandle);

static BOOL WINAPI no_index(HANDLE, BY_HANDLE_FILE_INFORMATION*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

static const bool replaced = [] {
    take_away_file_id_info();
    replace_import(&__imp_GetFileInformationByHandle, no_index);
    return true;
}();

}  // namespace recflat
