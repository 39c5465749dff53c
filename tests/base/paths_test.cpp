/*
 * Tests how the configuration location is chosen: XDG_CONFIG_HOME first, then HOME/.config, or a
 * userdata folder in the working folder when portable mode is on; it also tests how
 * Config::file_for maps store names onto that location. in_folder changes into the temporary home
 * and clears the cached portable answer, because is_portable_mode decides once and keeps its
 * answer.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/config.h"
#include "support/temp_home.h"

namespace quelto {
namespace {
namespace fs = std::filesystem;

// Runs the body in `folder` as the working folder with the portable answer
// forgotten, and restores both afterwards.
template <class F>
void in_folder(const fs::path& folder, F body) {
  fs::path old = fs::current_path();
  fs::current_path(folder);
  // Clearing the cache here makes the body ask afresh in the new folder; clearing it again after
  // the old folder is back keeps the answer out of later tests.
  detail::reset_portable_mode_for_tests();
  body();
  fs::current_path(old);
  detail::reset_portable_mode_for_tests();
}

TEST(Paths, XdgConfigHomeDecides) {
  test::TempHome home;
  in_folder(home.root(), [&] {
    EXPECT_FALSE(is_portable_mode());
    EXPECT_EQ(get_config_home(), home.config_home());
    EXPECT_EQ(get_config_folder(), home.config_home() / "Quelto");
    EXPECT_EQ(Config::file_for("Quelto/account2", get_config_home()),
              home.config_home() / "Quelto" / "account2" / "config.json");
  });
}

TEST(Paths, WithoutXdgTheHomeConfigFolder) {
  test::TempHome home;
  unsetenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home ? old_home : "";
  setenv("HOME", home.root().c_str(), 1);
  in_folder(home.root(), [&] { EXPECT_EQ(get_config_home(), home.root() / ".config"); });
  setenv("HOME", saved.c_str(), 1);
}

TEST(Paths, PortableModeIsFixedAtTheFirstQuestion) {
  test::TempHome home;
  in_folder(home.root(), [&] {
    EXPECT_FALSE(is_portable_mode());
    fs::create_directories(home.root() / "userdata");
    EXPECT_FALSE(is_portable_mode()) << "a folder made later changes nothing until the next start";
  });
  // The second in_folder clears the cache, so the userdata folder made in the first one now turns
  // portable mode on; each store name, with or without the Quelto prefix, lands under userdata.
  in_folder(home.root(), [&] {
    EXPECT_TRUE(is_portable_mode());
    fs::path userdata = fs::current_path() / "userdata";
    EXPECT_EQ(get_portable_path(), userdata);
    EXPECT_EQ(get_config_folder(), userdata);
    EXPECT_EQ(Config::file_for("Quelto", get_config_home()), userdata / "config.json");
    EXPECT_EQ(Config::file_for("Quelto/account0", get_config_home()), userdata / "account0" / "config.json");
    EXPECT_EQ(Config::file_for("account1", get_config_home()), userdata / "account1" / "config.json");
  });
}

}  // namespace
}  // namespace quelto
