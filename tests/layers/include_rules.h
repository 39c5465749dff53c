#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::layers {

// Which source folder may include which. Folders are named as in an
// include line ("platforms/mastodon"); the program's own files at the top
// of the tree belong to the folder "".
struct LayerRules {
  // Every folder that has a place, with the folders whose headers it may
  // include besides its own.
  std::map<std::string, std::set<std::string>> may_include;
  // The folders that may include the toolkit's headers (<wx/...>, <gtk/...>,
  // <gdk/...>).
  std::set<std::string> toolkit_folders;
};

// Rules from layers listed bottom first: a folder includes its own headers
// and those of any folder on an earlier layer; folders of one layer do not
// include each other.
LayerRules rules_from_layers(const std::vector<std::vector<std::string>>& layers,
                             std::set<std::string> toolkit_folders);

// The project's layers (docs/ARCHITECTURE.md, "Layers").
LayerRules project_rules();

// The folder of a path relative to the source root: "models/status.h" is
// in "models", "main.cpp" in "".
std::string folder_of(std::string_view path);

struct Violation {
  std::string file;  // relative to the source root
  int line = 0;
  std::string text;  // what is wrong, for a reader
};

struct TreeReport {
  int files = 0;     // source files read
  int includes = 0;  // include lines checked
  std::vector<Violation> violations;
};

// Reads every C++ source under `root` (.h, .cpp, .inc and .in files) and
// checks each include line against the rules: a quoted include names a
// header by its path from `root` (a bare name is one of the folder's own),
// and its folder must be the file's own or one the file's folder may
// include; a toolkit header is included only from a toolkit folder; a file
// in a folder without a place is a violation too.
TreeReport check_tree(const std::filesystem::path& root, const LayerRules& rules);

// Reads a compile_commands.json and names each file under `source_root`
// outside the toolkit folders that compiles with the toolkit's include paths
// or definitions (wx, GTK).
std::vector<Violation> check_compile_commands(const std::filesystem::path& commands,
                                              const std::filesystem::path& source_root,
                                              const LayerRules& rules);

std::string to_string(const Violation& violation);

}  // namespace quelto::layers
