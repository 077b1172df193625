/*
 * Turns a name into a key for what it leads to. An existing file gives its device and inode. A
 * file not made yet gives its folder's device and inode plus its last part. Failing both, the key
 * is the resolved text. Names are the same file when their keys are equal, and FileSet keeps keys
 * so that many names can be checked against one list.
 */
#include "engine/file_identity.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/job.h"
#include "engine/source.h"

namespace fs = std::filesystem;

FileKey FileKeyOf(const std::string& name)
{
    FileKey key;
    // An empty name stays invalid, so FileSet never stores or matches it.
    if (name.empty()) return key;
    key.valid = true;
    // Links in the part that exists are followed; what lies below it is
    // spelled plainly, as the folders made for an output will be.
    std::error_code error;
    fs::path resolved = fs::absolute(name, error);
    if (!error) resolved = fs::weakly_canonical(resolved, error);
    // If the path cannot be resolved, the key falls back to the name's lexical form, with device
    // and inode 0.
    if (error || resolved.empty()) {
        key.rest = fs::path(name).lexically_normal().string();
        return key;
    }
    // A trailing slash leaves an empty filename. Dropping it lets filename() and parent_path()
    // below name the real last part.
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();

    struct stat st {};
    if (stat(resolved.c_str(), &st) == 0) {
        key.device = st.st_dev;
        key.inode = st.st_ino;
        return key;
    }
    // With nothing at the name yet, its existing parent folder plus its last part keys it, so two
    // spellings of one future output still match.
    if (stat(resolved.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        key.device = st.st_dev;
        key.inode = st.st_ino;
        key.rest = resolved.filename().string();
        return key;
    }
    key.rest = resolved.string();
    return key;
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return false;
    return FileKeyOf(a) == FileKeyOf(b);
}

std::string PlainFileName(const std::string& name)
{
    const std::string plain = fs::path(name).lexically_normal().string();
    // The tidied spelling is used only if it leads to the same key, because "x/.." is not x's
    // parent when x is a link.
    if (plain.empty() || plain == name) return name;
    return FileKeyOf(plain) == FileKeyOf(name) ? plain : name;
}

void FileSet::Add(const std::string& name)
{
    FileKey key = FileKeyOf(name);
    if (key.valid) keys_.push_back(std::move(key));
}

void FileSet::AddSourcesOf(const ConvertJob* job)
{
    if (!job) return;
    for (int i = 0; i < job->input_file_count && i < kMaxFiles; ++i) Add(SourceFileName(job->input_files[i]));
}

bool FileSet::Holds(const std::string& name) const
{
    const FileKey key = FileKeyOf(name);
    return key.valid && std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}
