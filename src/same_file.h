// Which open files are one storage: the rule that keeps the text file, and
// what recflat writes to standard output and standard error, off the record
// file.
#ifndef RECFLAT_SAME_FILE_H
#define RECFLAT_SAME_FILE_H

// Whether writing to the file could empty or overwrite the file open on
// other: they are one regular file, or block devices that share storage, or a
// block device and a file that it stands for. A pipe, a terminal or the null
// device has nothing to spoil. Doubt counts as the same file.
bool same_file(int file, int other);
// The same for a standard stream that recflat writes its own lines to, where
// the system tells no identity: then only a stream of the other file's size
// is taken for it, so that an empty log beside a record file is another file.
bool same_stream_file(int stream, int other);

#endif
