// Small helpers for tests that build file trees in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// TempTree makes a fresh folder under /tmp when built and deletes it with everything in it when
// destroyed. Its helpers build folders, files, copies and symlinks at paths relative to that
// folder, creating missing parent folders first, and return the full path. Copying is deleted, so
// only one object owns and removes the folder.
class TempTree {
public:
    TempTree()
    {
        char pattern[] = "/tmp/kivo-psp-XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern in place, so made points into this local array;
        // it is copied into root_ before the array goes out of scope.
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        root_ = made ? made : "/tmp";
    }
    ~TempTree()
    {
        // Errors are collected here rather than thrown, so the destructor cannot throw.
        std::error_code ignored;
        // Give back write permission so that everything can go.
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The relative part is joined unchecked, so "a/b" names a nested entry.
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
    const std::string& root() const { return root_; }

    std::string Folder(const std::string& relative) const
    {
        std::filesystem::create_directories(Path(relative));
        return Path(relative);
    }
    std::string File(const std::string& relative, const std::string& content = "data") const
    {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream writes and closes within this statement, so the file is complete,
        // and any old content is gone, before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string CopyOf(const std::string& source, const std::string& relative) const
    {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    std::string Link(const std::string& target, const std::string& relative) const
    {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The target is stored as given, so a relative target resolves from the link's own folder
        // and need not exist.
        std::filesystem::create_symlink(target, path);
        return path;
    }

private:
    std::string root_;
};

inline bool PathExists(const std::string& path)
{
    struct stat info;
    // lstat does not follow a symlink, so a link whose target is missing still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

inline std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
