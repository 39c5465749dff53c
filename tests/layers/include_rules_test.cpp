/*
 * Tests the layer checker in two ways. It runs it against the real source tree and the build's
 * compile commands, located through QUELTO_SOURCE_DIR and QUELTO_COMPILE_COMMANDS. It also runs it
 * against small trees and JSON files written into temporary folders. TempDir gives each case a
 * fresh folder that is removed with everything in it when it goes out of scope, so cases never see
 * each other's files. describe flattens a report's violations into lines for the failure messages.
 */
#include "layers/include_rules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::layers {
namespace {

// A new empty folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the trailing XXXXXX in place, so the buffer behind pattern.data() becomes
    // the created folder's name; a failure throws instead of leaving path_ empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "quelto-layers.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload of remove_all is used so that a failed removal does not throw out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is deleted so that two objects never remove the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string describe(const TreeReport& report) {
  std::string out;
  for (const auto& v : report.violations) out += to_string(v) + "\n";
  return out;
}

// The whole source tree keeps to the layers.
TEST(Layers, EveryIncludeInTheSourcesGoesDownwards) {
  const auto report = check_tree(std::filesystem::path(QUELTO_SOURCE_DIR) / "src", project_rules());
  // A wrong root would find nothing and pass.
  EXPECT_GT(report.files, 100);
  // The include count guards against the same mistake: a tree that was found but whose lines were
  // not parsed.
  EXPECT_GT(report.includes, 500);
  EXPECT_TRUE(report.violations.empty()) << describe(report);
}

// The build hands the toolkit's include paths and definitions to the
// toolkit folders alone.
TEST(Layers, OnlyTheToolkitFoldersCompileWithTheToolkitsFlags) {
  const std::filesystem::path commands = QUELTO_COMPILE_COMMANDS;
  // Without the file the check below would report nothing; asserting it exists keeps a missing
  // build output from passing silently.
  ASSERT_TRUE(std::filesystem::exists(commands)) << commands;
  const auto violations =
      check_compile_commands(commands, std::filesystem::path(QUELTO_SOURCE_DIR) / "src", project_rules());
  std::string listed;
  for (const auto& v : violations) listed += to_string(v) + "\n";
  EXPECT_TRUE(violations.empty()) << listed;
}

TEST(Layers, CompileCommandsWithTheToolkitsFlagsAreFoundOutsideTheToolkitFolders) {
  TempDir dir;
  const auto src = dir.path() / "src";
  nlohmann::json entries = nlohmann::json::array();
  // Every entry names its file by an absolute path under src, the way a build writes them, so
  // check_compile_commands must relate each one to the source root itself.
  auto add = [&](const std::string& file, const std::string& command) {
    entries.push_back(
        {{"directory", dir.path().string()}, {"file", (src / file).string()}, {"command", command}});
  };
  // Eight entries are written and four are expected as violations. main_window.cpp and main.cpp
  // sit in the toolkit folders "gui" and "", status.cpp carries no toolkit mark, and
  // window_test.cpp lies outside src, so those four pass.
  add("models/status.cpp", "c++ -I/x/src -O2 -c status.cpp");
  add("gui/main_window.cpp", "c++ -D__WXGTK__ -isystem /usr/include/wx-3.2 -c main_window.cpp");
  add("main.cpp", "c++ -DWXUSINGDLL -c main.cpp");
  add("cache/timeline_cache.cpp", "c++ -isystem /usr/include/wx-3.2 -c timeline_cache.cpp");
  add("base/config.cpp", "c++ -D__WXGTK__ -c config.cpp");
  add("net/sse.cpp", "c++ -isystem /usr/include/gtk-3.0 -c sse.cpp");
  // This entry uses "arguments" instead of "command", so WXUSINGDLL has to be found in the joined
  // argument list.
  entries.push_back({{"directory", dir.path().string()},
                     {"file", (src / "app" / "update.cpp").string()},
                     {"arguments", {"c++", "-DWXUSINGDLL", "-c", "update.cpp"}}});
  // Outside the source tree: a test of the windows compiles with wx.
  entries.push_back({{"directory", dir.path().string()},
                     {"file", (dir.path() / "tests" / "gui" / "window_test.cpp").string()},
                     {"command", "c++ -D__WXGTK__ -c window_test.cpp"}});
  // The temporary stream is flushed and closed at the end of this statement, before the checker
  // reads the file.
  std::ofstream(dir.path() / "compile_commands.json") << entries.dump();
  const auto violations = check_compile_commands(dir.path() / "compile_commands.json", src, project_rules());
  std::set<std::string> files;
  for (const auto& v : violations) files.insert(v.file);
  EXPECT_EQ(files, (std::set<std::string>{"cache/timeline_cache.cpp", "base/config.cpp", "net/sse.cpp",
                                          "app/update.cpp"}));
  // Checking the count as well as the set shows each file is reported once, since the checker
  // stops at the first mark.
  EXPECT_EQ(violations.size(), 4u);
}

// Only directories are visited. A folder missing from project_rules would turn every file in it
// into a violation in check_tree, and this test names such a folder directly.
TEST(Layers, EveryFolderOfTheSourcesHasAPlace) {
  const auto rules = project_rules();
  const std::filesystem::path root = std::filesystem::path(QUELTO_SOURCE_DIR) / "src";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    const auto folder = entry.path().lexically_relative(root).generic_string();
    EXPECT_TRUE(rules.may_include.contains(folder)) << folder;
  }
}

TEST(Layers, FoldersIncludeOnlyFoldersOfEarlierLayers) {
  // Because b and c share a middle layer, each may include a but not the other, while d on top may
  // include all three.
  const auto rules = rules_from_layers({{"a"}, {"b", "c"}, {"d"}}, {"d"});
  struct Case {
    std::string from;
    std::string to;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"b", "a", true},  {"c", "a", true},  {"d", "b", true},  {"d", "a", true},
      {"a", "b", false}, {"b", "c", false}, {"c", "b", false}, {"b", "d", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules.may_include.at(c.from).contains(c.to), c.allowed) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(rules.toolkit_folders, std::set<std::string>{"d"});
}

TEST(Layers, FolderOfAPath) {
  EXPECT_EQ(folder_of("models/status.h"), "models");
  // Only the last slash splits the path, so a nested folder keeps its full name.
  EXPECT_EQ(folder_of("platforms/mastodon/mastodon_models.h"), "platforms/mastodon");
  EXPECT_EQ(folder_of("main.cpp"), "");
}

// Each case is one file written into a tree of the project's folders.
TEST(Layers, TheCheckerFindsEachKindOfWrongInclude) {
  struct Case {
    const char* file;
    const char* line;
    bool wrong;
  };
  const std::vector<Case> cases = {
      {"app/application.cpp", "#include \"platforms/base.h\"", false},
      {"app/application.cpp", "#include \"base/config.h\"", false},
      {"app/application.cpp", "#include \"application.h\"", false},
      {"platforms/bluesky/account.cpp", "#include \"platforms/base.h\"", false},
      {"platforms/bluesky/account.cpp", "#include \"app/application.h\"", true},
      {"platforms/bluesky/account.cpp", "#include \"platforms/mastodon/mastodon_models.h\"", true},
      {"platforms/mastodon/mastodon_models.cpp", "  #  include \"app/html_text.h\"", true},
      {"net/http_client.cpp", "#include \"models/status.h\"", true},
      {"base/config.cpp", "#include <wx/string.h>", true},
      {"base/config.cpp", "#include \"wx/string.h\"", true},
      {"models/status.h", "#include <gtk/gtk.h>", true},
      {"accounts/timeline.cpp", "#include <gdk/gdkx.h>", true},
      {"accounts/timeline.cpp", "#include <nlohmann/json.hpp>", false},
      {"accounts/timeline.cpp", "#include \"gui/main_window.h\"", true},
      {"accounts/timeline.cpp", "#include \"extra/thing.h\"", true},
      {"gui/main_window.cpp", "#include <wx/frame.h>", false},
      {"gui/main_window.cpp", "#include \"accounts/timeline.h\"", false},
      {"gui/main_window.cpp", "#include \"platforms/base.h\"", true},
      {"gui/main_window.cpp", "#include \"platforms/mastodon/mastodon_models.h\"", true},
      {"gui/main_window.cpp", "#include \"app/application.h\"", false},
      {"keyboard_handler/x11_hotkey_grabber.cpp", "#include <gdk/gdkx.h>", false},
      {"keyboard_handler/keyboard_handler.cpp", "#include \"gui/main_window.h\"", true},
      {"main.cpp", "#include <wx/app.h>", false},
      {"main.cpp", "#include \"gui/main_window.h\"", false},
      {"extra/thing.cpp", "#include \"base/config.h\"", true},
      {"base/config.cpp", "// #include \"app/application.h\" stays a comment", false},
  };
  for (const auto& c : cases) {
    // A fresh TempDir for each case keeps report.files at exactly 1 and leaves no file from an
    // earlier case behind.
    TempDir dir;
    const auto path = dir.path() / c.file;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // check_tree reads it.
    std::ofstream(path) << "#pragma once\n\n" << c.line << "\n";
    const auto report = check_tree(dir.path(), project_rules());
    EXPECT_EQ(report.files, 1) << c.file;
    ASSERT_EQ(report.violations.size(), c.wrong ? 1u : 0u) << c.file << ": " << c.line << "\n"
                                                           << describe(report);
    if (c.wrong) {
      // The violation names the file by its path relative to the tree's root, written with '/'.
      EXPECT_EQ(report.violations[0].file, c.file);
      // The line is named unless the file itself has no place.
      if (!std::string_view(c.file).starts_with("extra/")) {
        EXPECT_EQ(report.violations[0].line, 3) << c.line;
      }
    }
  }
}

TEST(Layers, OnlySourceFilesAreRead) {
  // notes.txt is skipped while build_config.h.in is read, so the single violation comes from the
  // .in file's <wx/string.h> include in base.
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "base");
  std::ofstream(dir.path() / "base" / "notes.txt") << "#include <wx/string.h>\n";
  std::ofstream(dir.path() / "base" / "build_config.h.in") << "#include <wx/string.h>\n";
  const auto report = check_tree(dir.path(), project_rules());
  EXPECT_EQ(report.files, 1);
  EXPECT_EQ(report.violations.size(), 1u) << describe(report);
}

}  // namespace
}  // namespace quelto::layers
