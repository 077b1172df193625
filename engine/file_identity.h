// File identity: whether two names lead to one file, as the file system
// resolves them (symbolic links, hard links, "." and ".." parts, doubled
// slashes), also for a file that is not written yet. Plain functions over
// stat; any thread; they read the file system and change nothing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Where a name leads. An existing file is its device and inode; a name with
// nothing there is the folder it would be made in (device and inode) and its
// last part; below a folder that does not exist either, the resolved path's
// text (device and inode 0). A key without a name leads nowhere.
struct FileKey {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string rest;

    bool operator==(const FileKey&) const = default;
};

FileKey FileKeyOf(const std::string& name);

// Whether a and b lead to one file; an empty name leads to none.
bool SameFile(const std::string& a, const std::string& b);

// name without "." parts, "x/.." pairs and doubled slashes, when that
// spelling leads to the same file ("x" may be a link elsewhere); else name as
// it is. Links are kept as the user wrote them.
std::string PlainFileName(const std::string& name);

struct ConvertJob;

// The files some names lead to, for many questions against one list.
class FileSet {
public:
    void Add(const std::string& name);
    // Every source file of the job.
    void AddSourcesOf(const ConvertJob* job);
    bool Holds(const std::string& name) const;

private:
    std::vector<FileKey> keys_;
};
