// File identity: whether two names lead to one file, as the file system
// resolves them (symbolic links, also ones to folders not made yet, hard
// links, "." and ".." parts, doubled slashes, and letter case where the file
// system folds it), also for a file that is not written yet; and the identity
// of a file held open, whatever it is named later. Plain functions over stat;
// any thread; they read the file system and change nothing.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Where a name leads. The part of the name that exists, links resolved, is a
// file (device and inode) and its path as the folders spell it; the part
// below it that does not exist yet (folders the run would make, and the
// file) is kept as text, case-folded where the existing folder's file system
// folds case. On such file systems the path counts as well as the inode,
// since some of them (FAT through FUSE) give one file other inodes under
// other spellings. A key whose name could not be resolved (a loop of links)
// is the name's plain text. A key without a name leads nowhere.
struct FileKey {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
    std::string rest;
    bool folds = false;

    // Whether both lead to one file.
    bool operator==(const FileKey& other) const;
};

FileKey FileKeyOf(const std::string& name);

// The key of the file held open as fd, opened under name: its device and
// inode are the open file's, which stay its own when it is renamed. Invalid
// when fd cannot be asked or name no longer leads to that file.
FileKey FileKeyOfOpen(int fd, const std::string& name);

// The path a file of name is written to: every link followed, links to
// folders not made yet too, and "." and ".." parts resolved; a last part
// that is a link leading nowhere stays (end name with "/." to follow it);
// name as it is when it cannot be resolved (a loop of links).
std::string ResolvedFileName(const std::string& name);

// Whether a and b lead to one file; an empty name leads to none.
bool SameFile(const std::string& a, const std::string& b);

// name without "." parts, "x/.." pairs and doubled slashes, when that
// spelling leads to the same file ("x" may be a link elsewhere); else name as
// it is. Links are kept as the user wrote them.
std::string PlainFileName(const std::string& name);

// Whether names in folder (an existing folder) that differ only in letter
// case name one file: FAT and exFAT, what players and memory cards use, and
// folders marked to fold case (ext4, f2fs); on network and FUSE file systems
// the folder's own entries are asked, and one that cannot tell counts as
// folding, which costs at most a number in an output name.
bool FoldsCase(const std::string& folder);

// text with letter case folded (UTF-8; bytes that are not UTF-8 are kept).
std::string FoldedCase(const std::string& text);

// Tests stand in for the file system's answer to FoldsCase with rule;
// nullptr gives the file system its say again. Not to be called while
// another thread asks.
void SetCaseFoldingRule(std::function<bool(const std::string& folder)> rule);

struct ConvertJob;

// The files some names lead to, for many questions against one list.
class FileSet {
public:
    void Add(const std::string& name);
    void Add(const FileKey& key);
    // Every source file of the job: the file each source holds open, however
    // it is named now.
    void AddSourcesOf(const ConvertJob* job);
    bool Holds(const std::string& name) const;

private:
    std::vector<FileKey> keys_;
};
