#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/credential_store.h"

namespace quelto::test {

// A fresh configuration home for one test: XDG_CONFIG_HOME points into a
// new temporary folder, the credential store is an in-memory one, and both
// are put back when the object goes.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // XDG_CONFIG_HOME
  std::filesystem::path config_home() const { return root_ / "config"; }
  // <config home>/Quelto
  std::filesystem::path config_folder() const { return config_home() / "Quelto"; }
  MemoryCredentialStore& secrets() { return *secrets_; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_xdg_;
  std::shared_ptr<MemoryCredentialStore> secrets_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace quelto::test
