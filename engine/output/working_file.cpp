#include "engine/output/working_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

constexpr char kTagStart[] = ".kivo-";
constexpr size_t kTagDigits = 6;
constexpr size_t kTagSize = sizeof(kTagStart) - 1 + kTagDigits;  // ".kivo-" and six hex digits
// What a hidden name adds to the final one: the leading "." and the tag.
constexpr size_t kHiddenExtra = 1 + kTagSize;

// The nearest folder of name's folder chain that exists (name's own folder
// when it does); folders made for the output later sit on its file system.
std::string NearestExistingFolder(std::string folder)
{
    for (;;) {
        struct stat st {};
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
        if (folder == "/" || folder == ".") return folder;
        folder = FolderOf(folder);
    }
}

// The longest name one entry of folder may have.
size_t NameMax(const std::string& folder)
{
    errno = 0;
    const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<size_t>(max) : static_cast<size_t>(NAME_MAX);
}

std::string BaseOf(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A base name's extension with its dot; none for ".profile" or "film".
std::string ExtensionOf(const std::string& base)
{
    const size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
}

}  // namespace

std::string CutAtCharacter(const std::string& text, size_t size)
{
    if (text.size() <= size) return text;
    size_t cut = size;
    // A byte 10xxxxxx continues the character before it.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string FolderOf(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string NameTooLongReason(const std::string& name)
{
    const std::string too_long = name + ": " + std::strerror(ENAMETOOLONG);
    const std::string folder = FolderOf(name);
    const std::string base = BaseOf(name);
    const std::string extension = ExtensionOf(base);
    // The hidden name may shorten its stem down to nothing, not its extension.
    if (name.size() >= PATH_MAX || folder.size() + 1 + kHiddenExtra + extension.size() >= PATH_MAX)
        return too_long + " (a path holds at most " + std::to_string(PATH_MAX - 1) + " characters)";

    const std::string existing = NearestExistingFolder(folder);
    const size_t name_max = NameMax(existing);
    // Only the parts below the folder that exists are still to be made.
    const std::string rest = existing == "." ? name : name.substr(existing == "/" ? 1 : existing.size() + 1);
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find('/', start), rest.size());
        const size_t length = end - start;
        if (length > name_max) {
            const std::string part =
                end == rest.size() ? "the name" : "the folder name \"" + rest.substr(start, length) + "\"";
            return too_long + " (" + part + " has " + std::to_string(length) + " characters; " + existing +
                   " holds names of at most " + std::to_string(name_max) + ")";
        }
        start = end + 1;
    }
    if (extension.size() + kHiddenExtra > name_max)
        return too_long + " (its extension leaves no room for a working name in " + existing +
               ", which holds names of at most " + std::to_string(name_max) + " characters)";
    return {};
}

int CreateWorkingFile(const std::string& final_name, std::string* working_name, int* error)
{
    const std::string folder = FolderOf(final_name);
    const bool has_folder = final_name.find('/') != std::string::npos;
    const std::string base = BaseOf(final_name);
    const std::string extension = ExtensionOf(base);
    std::string stem = base.substr(0, base.size() - extension.size());
    // The hidden name must fit where the final one does: shorten the stem.
    const size_t name_max = NameMax(folder);
    const size_t path_room = PATH_MAX - 1 - (has_folder ? folder.size() + 1 : 0);
    const size_t room = std::min(name_max, path_room);
    if (extension.size() + kHiddenExtra > room) {
        *error = ENAMETOOLONG;
        return -1;
    }
    if (stem.size() + extension.size() + kHiddenExtra > room)
        stem = CutAtCharacter(stem, room - extension.size() - kHiddenExtra);

    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[kTagSize + 1];
        std::snprintf(tag, sizeof(tag), "%s%06x", kTagStart, random() & 0xFFFFFFu);
        const std::string name = (has_folder ? folder + "/" : std::string()) + "." + stem + tag + extension;
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *working_name = name;
            return fd;
        }
        if (errno != EEXIST) {
            *error = errno;
            return -1;
        }
    }
    *error = EEXIST;
    return -1;
}

bool IsWorkingFileName(const std::string& name)
{
    const std::string base = BaseOf(name);
    if (base.empty() || base[0] != '.') return false;
    const auto tag_ends_at = [&base](size_t end) {
        // The leading "." comes before the tag, the stem may be empty.
        if (end < 1 + kTagSize) return false;
        const size_t tag = end - kTagSize;
        if (base.compare(tag, sizeof(kTagStart) - 1, kTagStart) != 0) return false;
        for (size_t i = tag + sizeof(kTagStart) - 1; i < end; ++i) {
            const char c = base[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
        return true;
    };
    // The tag ends the name, or the final name's extension follows it.
    return tag_ends_at(base.size()) || tag_ends_at(base.size() - ExtensionOf(base).size());
}
