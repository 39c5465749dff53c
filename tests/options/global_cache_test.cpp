// The Timelines page's cache button label, over three real accounts'
// caches on disk.
#include "options/global_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cache/timeline_cache.h"
#include "options/three_accounts.h"

namespace quelto::test {
namespace {

class CacheButton : public ThreeAccounts {};

TEST_F(CacheButton, TheLabelAddsUpTheOpenCachesFilesAndSaysNoFigureWithoutOne) {
  EXPECT_EQ(cache_button_label(app_), "Clear all timeline caches");
  open_three();
  // Bigger than a fresh file, so the figure is not rounded to nothing.
  for (int n = 0; n < 3; ++n) {
    for (int i = 0; i < 4000; ++i) {
      auto user = std::make_shared<UniversalUser>();
      user->id = "u" + std::to_string(n) + "-" + std::to_string(i);
      user->acct = "someone" + std::to_string(i);
      user->note = std::string(80, 'x');
      session(n)->timeline_cache()->save_user(user);
    }
  }
  double total = 0;
  for (int n = 0; n < 3; ++n) {
    const auto size = std::filesystem::file_size(session(n)->timeline_cache()->db_path());
    total += std::round(static_cast<double>(size) / 1048576.0 * 100.0) / 100.0;
  }
  ASSERT_GT(total, 0.05);
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.1f", std::round(total * 10.0) / 10.0);
  EXPECT_EQ(cache_button_label(app_), std::string("Clear all timeline caches (") + figure + " MB)");
}

}  // namespace
}  // namespace quelto::test
