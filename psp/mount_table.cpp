/*
 * Turns mountinfo text into MountEntry records. ParseMountInfo cuts the text into lines, and
 * ParseLine splits each line at spaces, reads its numbers with ParseNumber and unescapes its text
 * fields with UnescapeMountField. WholeDiskName is separate from the parsing: it maps a block
 * device name to its disk's name by string rules only.
 */
#include "psp/mount_table.h"

#include <cctype>
#include <charconv>

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Splits a line at single spaces (mountinfo never has empty fields).
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        // Consecutive spaces give end == start and add nothing, so "a  b" yields {"a", "b"}.
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

template <typename T>
bool ParseNumber(std::string_view text, T* out)
{
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
    // A number counts only when it fills the whole text: "12x" stops at 'x' and fails, and an
    // out-of-range value fails through the error code.
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseLine(std::string_view line, MountEntry* entry)
{
    const std::vector<std::string_view> fields = SplitFields(line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    if (fields.size() < 10) return false;
    // The "-" is sought from index 6, just after the six fixed fields. When there is none,
    // separator ends at fields.size() and the next check drops the line.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 2 >= fields.size()) return false;

    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string_view::npos) return false;
    if (!ParseNumber(fields[0], &entry->mount_id) || !ParseNumber(fields[1], &entry->parent_id) ||
        !ParseNumber(device.substr(0, colon), &entry->major) || !ParseNumber(device.substr(colon + 1), &entry->minor))
        return false;
    entry->root = UnescapeMountField(fields[3]);
    entry->mount_point = UnescapeMountField(fields[4]);
    entry->fs_type = UnescapeMountField(fields[separator + 1]);
    entry->source = UnescapeMountField(fields[separator + 2]);
    return true;
}

}  // namespace

std::string UnescapeMountField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape is a backslash plus three octal digits that all lie inside the field; "\040"
        // gives 0*64 + 4*8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511 ("\777"). Above 255 the backslash and the digits are
            // copied as plain characters.
            if (value <= 0xFF) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Each line gets a fresh entry, so fields set by a line that fails half way are dropped.
        MountEntry entry;
        if (ParseLine(text.substr(start, end - start), &entry)) entries.push_back(std::move(entry));
        start = end + 1;
    }
    return entries;
}

std::string WholeDiskName(std::string_view name)
{
    auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // Names whose disk part ends in a digit mark a partition with "p<n>".
    if (name.starts_with("nvme") || name.starts_with("mmcblk") || name.starts_with("loop") ||
        name.starts_with("nbd") || name.starts_with("md")) {
        const size_t p = name.rfind('p');
        // Only a 'p' that follows a digit and is followed by digits alone marks a partition:
        // "nvme0n1p2" is cut at index 7 to "nvme0n1", while "loop0" has 'o' before its 'p' and
        // stays whole.
        if (p != std::string_view::npos && p > 0 && p + 1 < name.size() && is_digit(name[p - 1])) {
            bool digits = true;
            for (size_t i = p + 1; i < name.size(); ++i) digits = digits && is_digit(name[i]);
            if (digits) return std::string(name.substr(0, p));
        }
        return std::string(name);
    }
    // sdb1, vda2, hdc3: the disk is the name without its trailing digits.
    size_t end = name.size();
    while (end > 0 && is_digit(name[end - 1])) --end;
    if (end == 0) return std::string(name);
    return std::string(name.substr(0, end));
}
