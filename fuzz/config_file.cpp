// A settings file as the user (or a crash half way through a write) may
// leave it: the global store opened from it, its defaults filled in, every
// value read the ways the program reads settings, and the store saved.
// A damaged file must be kept aside and the store start empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "accounts/timeline_filter.h"
#include "app/global_prefs.h"
#include "app/templates.h"
#include "base/config.h"
#include "base/credential_store.h"

namespace {

std::filesystem::path home;

void read_every_value(const quelto::Config& prefs) {
  using namespace quelto;
  auto data = prefs.find("saved_filters");
  for (const char* key : {"posts_sent", "max_posts_per_page", "fetch_count", "volume", "pan", "wrap",
                          "ctrl_enter_to_send", "default_language", "footer", "soundpack", "post_template",
                          "aliases", "saved_filters", "timeline_order", "errors", "cache_limit"}) {
    (void)prefs.get<int>(key, 0);
    (void)prefs.get<double>(key, 0.0);
    (void)prefs.get<bool>(key, false);
    (void)prefs.get<std::string>(key, "");
    (void)prefs.get<std::int64_t>(key, 0);
  }
  (void)RenderSettings::from(prefs);
  if (auto aliases = prefs.find("aliases")) (void)aliases_from(*aliases);
  for (const char* type : {"home", "mentions", "user", "list", "search"})
    (void)get_saved_filter(prefs, type, nlohmann::json());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when the machine has it: every input writes and syncs files.
  const bool shm = std::filesystem::is_directory("/dev/shm");
  std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/quelto-fuzz-config-XXXXXX";
  home = mkdtemp(pattern.data());
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  });
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  quelto::set_credential_store(std::make_shared<quelto::MemoryCredentialStore>());
  quelto::set_damaged_config_handler([](const quelto::DamagedConfigFile&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelto;
  std::filesystem::remove_all(home / "Quelto");
  std::filesystem::create_directories(home / "Quelto" / "account0");
  for (const char* file : {"Quelto/config.json", "Quelto/account0/config.json"}) {
    std::ofstream out(home / file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    Config global("Quelto", false, false);
    apply_global_defaults(global);
    read_every_value(global);
    global.set("posts_sent", global.get<int>("posts_sent", 0) + 1);
    global.save();
  }
  {
    Config account("Quelto/account0", false, false);
    read_every_value(account);
    (void)account.view_or_create("saved_filters");
    account.edit("timeline_order", [](ojson& value) {
      if (!value.is_array()) value = ojson::array();
      value.push_back("home");
    });
    account.save();
  }
  // What was written reads back.
  Config again("Quelto", false, false);
  if (!again.contains("posts_sent")) __builtin_trap();
  return 0;
}
