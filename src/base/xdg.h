// XDG base folders. Each honours its environment variable when it holds an absolute path.
#pragma once

#include <filesystem>

namespace murvel::xdg {

std::filesystem::path home();         // $HOME, else the password database
std::filesystem::path dataHome();     // $XDG_DATA_HOME, else ~/.local/share
std::filesystem::path configHome();   // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path cacheHome();    // $XDG_CACHE_HOME, else ~/.cache
std::filesystem::path stateHome();    // $XDG_STATE_HOME, else ~/.local/state
// $XDG_RUNTIME_DIR when it is set, absolute, a folder of ours and not a link; else empty.
std::filesystem::path runtimeDir();

// Creates the folder and its parents; new folders get `mode`. Throws FileError.
void ensureFolder(const std::filesystem::path& folder, unsigned mode = 0700);

// True when `path` itself is a symbolic link, wherever it leads.
bool isLink(const std::filesystem::path& path);
// Throws FileError(ELOOP) when `folder` is a symbolic link. A folder of ours that someone
// replaced by a link could lead to anyone's files: nothing is written, read or deleted
// through it.
void refuseLinkedFolder(const std::filesystem::path& folder);

}  // namespace murvel::xdg
