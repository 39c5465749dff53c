#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto {

// An environment as names and values (no "NAME=value" texts).
using Environment = std::map<std::string, std::string>;

// The environment of this process, as it stands now.
Environment current_environment();

// The first executable regular file called `name` in the folders of
// `search_path` (a PATH text: folders separated by ':'; an empty entry is
// skipped, never taken as the working folder). A name holding '/' is not
// searched.
std::optional<std::filesystem::path> find_in_path(std::string_view name, std::string_view search_path);

struct ProcessRequest {
  // The program file to run, named by its path (no PATH search, no shell).
  std::filesystem::path program;
  // The arguments after the program's own name; each is passed as it is.
  std::vector<std::string> arguments;
  // The whole environment of the child; none inherits this process's one.
  std::optional<Environment> environment;
  // The child's working folder; empty keeps this process's one.
  std::filesystem::path working_folder;
  // When this much time has passed, the child and everything it started
  // (its process group) is killed and reaped.
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
  // Each of standard output and error is kept up to this many bytes; the
  // rest is read and dropped, so the child never blocks on a full pipe.
  std::size_t output_limit = 8 * 1024 * 1024;
};

struct ProcessResult {
  enum class Outcome {
    exited,       // ended by itself; `exit_code` holds its status
    signalled,    // ended by a signal it did not catch; `signal` holds it
    timed_out,    // killed at the time limit
    not_started,  // could not be run; `failure` says why
  };
  Outcome outcome = Outcome::not_started;
  int exit_code = -1;
  int signal = 0;
  std::string output;   // standard output as read
  std::string errors;   // standard error as read
  std::string failure;  // why the program could not be run

  bool succeeded() const { return outcome == Outcome::exited && exit_code == 0; }
};

// Runs a program to its end or to the time limit, with standard input from
// /dev/null and standard output and error captured. The child runs in a
// process group of its own; at the time limit the whole group is killed
// and the child reaped, so nothing it started is left running. After the
// child has ended, its output is read while the pipes stay open, for at
// most a short grace time (a grandchild may keep them open). Blocks the
// calling thread; safe from any thread.
ProcessResult run_process(const ProcessRequest& request);

}  // namespace quelto
