// Files for the fuzz target: the record file and the text file live in memory,
// and a run can be told how reads come and where the disk fills.
#ifndef RECFLAT_FUZZ_MEMORY_FILES_H
#define RECFLAT_FUZZ_MEMORY_FILES_H

#include <cstddef>
#include <string>

struct memory_files {
    std::string input;
    std::size_t next = 0;
    unsigned read_sizes = 0;   // which of a few patterns of short reads
    bool read_error = false;   // reading at the end fails instead of ending
    std::string output;
    std::size_t room = 0;      // the text file can't grow past this
};

extern memory_files files;

#endif
