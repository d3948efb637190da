// A file made without a name, written whole, then given one: a run killed while it writes (by
// SIGKILL, where no handler and no guardian can clean up) leaves nothing in the folder. Linux
// makes such files (O_TMPFILE) on most of its file systems; where it cannot, the caller falls
// back to a named temporary file.
#pragma once

#include <string>

namespace dayring {

// A new file without a name in folder (empty: the current one), open for writing, its mode the
// usual 0666 less the umask; -1 with errno set when the system or the folder's file system
// cannot make one, or the folder is not there to take it.
int open_unnamed_file(const std::string& folder);

// Gives the open unnamed file its name, which must be free and in the file's folder (EEXIST when
// a file has it already: nothing is ever replaced). False with errno set on failure.
bool link_unnamed_file(int fd, const std::string& name);

// The template with its closing XXXXXX replaced by letters and digits not used before in this
// process: a hidden name to try for an unnamed file (taken names are tried again anew).
std::string fresh_name(const std::string& name_template);

}  // namespace dayring
