/*
 * Decides whether names lead to one file by resolving each name against the file system. Resolve
 * walks the parts with lstat, puts each followed link's target in front of the parts still to
 * come, and respells parts in case-folding folders as the folder lists them. Everything below the
 * first missing part is kept as text. FileKeyOf turns the result into a device, inode, path and
 * remaining text, FileKey::operator== compares those, and FileSet stores keys for repeated Holds
 * checks. FoldsCase asks a rule set by SetCaseFoldingRule first; without one it asks statfs, the
 * folder's casefold flag or probes of its entries.
 */
#include "engine/source/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "engine/job/job.h"
#include "engine/source/source.h"

namespace fs = std::filesystem;

namespace {

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

// File system types by statfs's f_type.
constexpr uint32_t kMsdosMagic = 0x4d44;  // msdos and vfat
constexpr uint32_t kExfatMagic = 0x2011BAB0;
constexpr uint32_t kExt4Magic = 0xEF53;
constexpr uint32_t kF2fsMagic = 0xF2F52010;
constexpr uint32_t kTmpfsMagic = 0x01021994;
constexpr uint32_t kFuseMagic = 0x65735546;  // exFAT, NTFS and FAT through FUSE too
constexpr uint32_t kCifsMagic = 0xFF534D42;
constexpr uint32_t kSmb2Magic = 0xFE534D42;
constexpr uint32_t kSmbMagic = 0x517B;
constexpr uint32_t kNtfsMagic = 0x5346544E;
constexpr uint32_t kNtfs3Magic = 0x7366746E;
constexpr uint32_t kHfsPlusMagic = 0x482B;

constexpr int kMaxLinks = 40;            // as the kernel follows
constexpr size_t kMaxListed = 65536;     // a FAT folder holds no more
constexpr int kMaxProbes = 16;

// A function-local static; while it is empty, FoldsCase asks the file system.
std::function<bool(const std::string&)>& FoldingRule()
{
    static std::function<bool(const std::string&)> rule;
    return rule;
}

std::string Join(const std::string& folder, const std::string& entry)
{
    std::string joined = folder;
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += entry;
    return joined;
}

// The parent of "/a/b" is "/a". The parent of "/a", and of a path with no slash, is "/", so ".."
// at the root stays at the root.
std::string ParentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Splits on slashes and drops empty parts, so "//a///b/" gives {"a", "b"} and "/" gives nothing.
// The loop runs up to size() so that a last part without a trailing slash is kept.
std::vector<std::string> PartsOf(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('/', start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The entries of folder ("." and ".." left out); false when it cannot be read
// or holds more than a FAT folder can.
bool ListFolder(const std::string& folder, std::vector<std::string>* names)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool whole = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (names->size() >= kMaxListed) {
            whole = false;
            break;
        }
        names->push_back(name);
    }
    closedir(dir);
    return whole;
}

std::string SwappedAsciiCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Asks folder's own entries whether another case of a name reaches it:
// 1 folds, 0 does not, -1 cannot tell (no entry with a letter).
int ProbeFolding(const std::string& folder)
{
    std::vector<std::string> names;
    ListFolder(folder, &names);
    const std::unordered_set<std::string> listed(names.begin(), names.end());
    int probes = 0;
    for (const std::string& name : names) {
        const std::string swapped = SwappedAsciiCase(name);
        if (swapped == name) continue;
        // Two entries that differ only in case cannot live in a folder that folds.
        if (listed.count(swapped)) return 0;
        // At most kMaxProbes swapped names are looked up; past that the answer is -1.
        if (++probes > kMaxProbes) break;
        struct stat st {};
        // The swapped spelling is not listed, so if lstat finds it, the folder matched it to
        // another entry. ENOENT means it did not match. Any other error leaves the question open,
        // and the next name is tried.
        if (lstat(Join(folder, swapped).c_str(), &st) == 0) return 1;
        if (errno == ENOENT) return 0;
    }
    return -1;
}

bool HasCaseFoldFlag(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    const bool folds = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
    close(fd);
    return folds;
}

// The spelling folder holds entry under, where the folder folds case: the
// exact one when it holds that, else the first that folds to the same.
std::string OnDiskSpelling(const std::string& folder, const std::string& entry)
{
    std::vector<std::string> names;
    ListFolder(folder, &names);
    // An exact match wins over a case variant: with entries "a.txt" and "A.TXT", the name "A.TXT"
    // keeps its own spelling. When nothing matches, entry is returned as written.
    if (std::find(names.begin(), names.end(), entry) != names.end()) return entry;
    const std::string folded = FoldedCase(entry);
    for (const std::string& name : names)
        if (FoldedCase(name) == folded) return name;
    return entry;
}

// A name resolved as far as it exists: the existing part with every link
// followed (a link to a folder that is not there yet too: the run makes that
// folder) and spelled as its folders hold it, then the parts still to be
// made. The last part stays a link when it leads nowhere: that link is what
// an output of the name replaces.
struct Resolved {
    std::string existing = "/";
    std::vector<std::string> missing;
};

// Relative names are prefixed with the current folder's parts. Each followed link's target parts
// go to the front of the queue, so they are walked before whatever came after the link.
bool Resolve(const std::string& name, Resolved* out)
{
    std::deque<std::string> queue;
    if (name[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof(here))) return false;
        for (std::string& part : PartsOf(here)) queue.push_back(std::move(part));
    }
    for (std::string& part : PartsOf(name)) queue.push_back(std::move(part));

    Resolved r;
    int links = 0;
    while (!queue.empty()) {
        std::string part = std::move(queue.front());
        queue.pop_front();
        if (part == ".") continue;
        // ".." drops the last missing part. In "/x/new/../f" with "new" absent, missing empties
        // again, so "f" is looked up in "/x" as usual.
        if (!r.missing.empty()) {
            // Below a folder that is not there the name is only text.
            if (part == "..")
                r.missing.pop_back();
            else
                r.missing.push_back(std::move(part));
            continue;
        }
        // Links have already been followed at this point, so ".." goes to the parent of the folder
        // reached, not of the link.
        if (part == "..") {
            r.existing = ParentOf(r.existing);
            continue;
        }
        const bool last = queue.empty();  // "link/." is the folder it leads to
        // The respelling lets "/m/Music" and "/m/MUSIC" build the same existing path.
        const std::string entry = FoldsCase(r.existing) ? OnDiskSpelling(r.existing, part) : part;
        const std::string full = Join(r.existing, entry);
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0) {
            r.missing.push_back(std::move(part));
            continue;
        }
        struct stat target {};
        // A link with more parts after it is followed even when it leads nowhere, and its target's
        // missing folders join the missing tail. A last link is followed only when stat reaches
        // its target.
        if (S_ISLNK(st.st_mode) && (!last || stat(full.c_str(), &target) == 0)) {
            if (++links > kMaxLinks) return false;
            std::string to(PATH_MAX, '\0');
            const ssize_t size = readlink(full.c_str(), to.data(), to.size());
            if (size <= 0 || static_cast<size_t>(size) >= to.size()) return false;
            to.resize(static_cast<size_t>(size));
            const std::vector<std::string> parts = PartsOf(to);
            queue.insert(queue.begin(), parts.begin(), parts.end());
            // An absolute target restarts from the root. A relative one resolves in the link's own
            // folder, since existing was never moved onto the link.
            if (to[0] == '/') r.existing.assign(1, '/');
            continue;
        }
        r.existing = full;
    }
    *out = std::move(r);
    return true;
}

}  // namespace

bool FileKey::operator==(const FileKey& other) const
{
    // rest must match exactly first. Two unresolved names then match by their normalized text
    // alone, since both keep device and inode at 0.
    if (!valid || !other.valid || rest != other.rest) return false;
    if (device == other.device && inode == other.inode) return true;
    return folds && other.folds && !path.empty() && path == other.path;
}

FileKey FileKeyOf(const std::string& name)
{
    FileKey key;
    if (name.empty()) return key;
    key.valid = true;
    Resolved resolved;
    struct stat st {};
    // stat follows a last link. When that link leads nowhere, lstat keys the link itself, which is
    // the entry an output would replace.
    if (!Resolve(name, &resolved) ||
        (stat(resolved.existing.c_str(), &st) != 0 && lstat(resolved.existing.c_str(), &st) != 0)) {
        // The name is keyed by its lexically normal text alone, so "a//b/./c" becomes "a/b/c".
        key.rest = fs::path(name).lexically_normal().string();
        return key;
    }
    key.device = st.st_dev;
    key.inode = st.st_ino;
    key.path = resolved.existing;
    if (resolved.missing.empty()) {
        key.folds = resolved.existing != "/" && FoldsCase(ParentOf(resolved.existing));
        return key;
    }
    // With a missing tail, device and inode are those of the deepest existing folder. That folder
    // decides folding, so "New/F.mp3" and "new/f.mp3" under a folding folder give one rest.
    key.folds = FoldsCase(resolved.existing);
    std::string rest;
    for (const std::string& part : resolved.missing) {
        if (!rest.empty()) rest += '/';
        rest += part;
    }
    key.rest = key.folds ? FoldedCase(rest) : rest;
    return key;
}

FileKey FileKeyOfOpen(int fd, const std::string& name)
{
    struct stat held {};
    struct stat named {};
    if (name.empty() || fstat(fd, &held) != 0 || stat(name.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return {};
    FileKey key = FileKeyOf(name);
    // The held file's identity replaces the resolved one. rest is cleared since the file exists,
    // so any later name of that file compares equal.
    key.device = held.st_dev;
    key.inode = held.st_ino;
    key.rest.clear();
    return key;
}

std::string ResolvedFileName(const std::string& name)
{
    Resolved resolved;
    if (name.empty() || !Resolve(name, &resolved)) return name;
    std::string path = resolved.existing;
    for (const std::string& part : resolved.missing) path = Join(path, part);
    return path;
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return false;
    return FileKeyOf(a) == FileKeyOf(b);
}

std::string PlainFileName(const std::string& name)
{
    const std::string plain = fs::path(name).lexically_normal().string();
    if (plain.empty() || plain == name) return name;
    // lexically_normal drops "x/.." without looking at x. The key check keeps name when x is a
    // link and the shorter spelling leads elsewhere.
    return FileKeyOf(plain) == FileKeyOf(name) ? plain : name;
}

bool FoldsCase(const std::string& folder)
{
    if (const auto& rule = FoldingRule()) return rule(folder);
    struct statfs info {};
    if (statfs(folder.c_str(), &info) != 0) return false;
    switch (static_cast<uint32_t>(info.f_type)) {
    case kMsdosMagic:
    case kExfatMagic: return true;
    case kExt4Magic:
    case kF2fsMagic:
    case kTmpfsMagic: return HasCaseFoldFlag(folder);
    case kFuseMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kSmbMagic:
    case kNtfsMagic:
    case kNtfs3Magic:
    // A probe that cannot tell (-1) counts as folding, just as 1 does; only a clear 0 counts as
    // not folding.
    case kHfsPlusMagic: return ProbeFolding(folder) != 0;
    default: return false;
    }
}

std::string FoldedCase(const std::string& text)
{
    static const locale_t utf8 = [] {
        locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return locale ? locale : newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    }();
    std::string folded;
    folded.reserve(text.size());
    if (!utf8) {
        for (char c : text) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return folded;
    }
    // uselocale switches only this thread's locale, so mbrtowc and towupper read UTF-8 here. The
    // previous locale is restored before returning.
    const locale_t before = uselocale(utf8);
    std::mbstate_t state {};
    size_t at = 0;
    while (at < text.size()) {
        wchar_t wide = 0;
        const size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        // A zero byte, an invalid sequence or one cut short by the end of the text is copied one
        // byte at a time and the state is reset, so bytes that are not UTF-8 pass through
        // unchanged.
        if (length == 0 || length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
            folded += text[at++];
            state = {};
            continue;
        }
        // Lower of upper: both spellings of letters like the long s meet.
        const wchar_t one = static_cast<wchar_t>(std::towlower(std::towupper(static_cast<wint_t>(wide))));
        char bytes[MB_LEN_MAX];
        std::mbstate_t out_state {};
        const size_t written = std::wcrtomb(bytes, one, &out_state);
        if (written == static_cast<size_t>(-1))
            folded.append(text, at, length);
        else
            folded.append(bytes, written);
        at += length;
    }
    uselocale(before);
    return folded;
}

void SetCaseFoldingRule(std::function<bool(const std::string& folder)> rule)
{
    FoldingRule() = std::move(rule);
}

void FileSet::Add(const std::string& name)
{
    Add(FileKeyOf(name));
}

void FileSet::Add(const FileKey& key)
{
    if (key.valid) keys_.push_back(key);
}

void FileSet::AddSourcesOf(const ConvertJob* job)
{
    if (!job) return;
    // Only the first kMaxFiles sources are looked at. A source with a valid key is added by the
    // key of its open file, so a rename does not lose it; a null source gives an empty name and so
    // adds nothing.
    for (int i = 0; i < job->input_file_count && i < kMaxFiles; ++i) {
        const SourceFile* src = job->input_files[i];
        if (src && src->file_key.valid)
            Add(src->file_key);
        else
            Add(SourceFileName(src));
    }
}

bool FileSet::Holds(const std::string& name) const
{
    const FileKey key = FileKeyOf(name);
    return key.valid && std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}
