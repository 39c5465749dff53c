/*
 * Sets up and tears down a throwaway configuration home for one test, and offers whole-file read
 * and write helpers.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quelto::test {
namespace fs = std::filesystem;

TempHome::TempHome() {
  std::random_device rd;
  // Two random numbers joined make a folder name unlikely to clash between tests running at once.
  // create_directories on config_home also creates the root.
  root_ = fs::temp_directory_path() / ("quelto-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(config_home());
  // Saved before it is overwritten, so the destructor can restore it, or unset it if it was unset.
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_xdg_ = old;
  setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
  secrets_ = std::make_shared<MemoryCredentialStore>();
  set_credential_store(secrets_);
}

TempHome::~TempHome() {
  if (old_xdg_)
    setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  set_credential_store(std::make_shared<MemoryCredentialStore>());
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace quelto::test
