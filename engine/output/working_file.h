// Working files: a writer puts what it makes (a film, a thumbnail) under a
// hidden name of its own beside the final one and renames it into place only
// when it is whole, so a failure never costs the file that was there. Also
// what the file system lets a name be. Plain functions, any thread; they
// touch nothing but the names they are given.
#pragma once

#include <string>

// text cut to at most size bytes, not inside a UTF-8 character: FAT and
// exFAT refuse a name that is not whole UTF-8.
std::string CutAtCharacter(const std::string& text, size_t size);

// The folder part of a file name ("." without one, "/" for the root).
std::string FolderOf(const std::string& name);

// Why the file system cannot hold name as a file, nor its hidden working name
// beside it: a part longer than its folder's file system takes
// (pathconf _PC_NAME_MAX of the nearest folder that exists), or a path at
// PATH_MAX. Empty when the name fits. Says the system's words and the limit.
std::string NameTooLongReason(const std::string& name);

// Creates a hidden file beside final_name exclusively (no link of that name
// is followed, no other writer shares it): ".stem.kivo-1a2b3c.ext", the stem
// shortened (by whole characters) where the longer name would not fit. Returns its descriptor
// (write only, close-on-exec) and stores its name, or returns -1 with the
// system's error in *error.
int CreateWorkingFile(const std::string& final_name, std::string* working_name, int* error);

// Whether the last part of name has the shape CreateWorkingFile gives: a
// leading ".", then the tag ".kivo-" with six hex digits, then nothing or
// one extension. Such a file is a writer's unfinished work, never one of the
// user's films, whatever it holds at the moment: lists of the user's files
// leave it out.
bool IsWorkingFileName(const std::string& name);
