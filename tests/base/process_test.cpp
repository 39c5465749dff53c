/*
 * Tests run_process on small shell scripts written into a temporary home. The cases cover
 * arguments passed without a shell, exit codes, separate stdout and stderr, a given or inherited
 * environment, programs that cannot start, the time limit, pipes held by leftover children, output
 * caps and death by signal; find_in_path is tested as well. write_script and request_for build
 * each case, and process_alive reads /proc to tell a running process from one that is gone or a
 * zombie.
 */
#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_home.h"

namespace quelto {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes the body after a /bin/sh line and sets mode 0755, so the script runs directly by its
// path.
fs::path write_script(const fs::path& folder, const std::string& name, const std::string& body) {
  fs::create_directories(folder);
  fs::path path = folder / name;
  test::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The defaults are a 60-second limit and an 8 MiB cap (8 << 20 = 8,388,608 bytes), so only tests
// that pass their own values reach a limit.
ProcessRequest request_for(const fs::path& program, std::chrono::milliseconds limit = 60s,
                           size_t output_limit = 8u << 20) {
  ProcessRequest request;
  request.program = program;
  request.time_limit = limit;
  request.output_limit = output_limit;
  return request;
}

// Whether a process of that id is still there and not a zombie.
bool process_alive(pid_t pid) {
  // The state letter sits two characters after the last ')', since the command name in parentheses
  // may itself hold spaces or parentheses; 'Z' means a zombie, and an unreadable file means there
  // is no process.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) {
    return false;
  }
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(Process, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  test::TempHome home;
  fs::path args = write_script(home.root(), "args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  ProcessRequest request = request_for(args);
  // Each argument must arrive unchanged as one word: a shell would split "two words", run the
  // $(...) that creates the file checked below, treat ';' as a separator, expand '*' and drop the
  // empty one.
  request.arguments = {"--", "two words", "$(touch pwned)", "a;b", "", "*"};
  request.working_folder = home.root();
  ProcessResult result = run_process(request);
  ASSERT_EQ(result.outcome, ProcessResult::Outcome::exited) << result.failure;
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "[--]\n[two words]\n[$(touch pwned)]\n[a;b]\n[]\n[*]\n");
  EXPECT_FALSE(fs::exists(home.root() / "pwned"));
}

TEST(Process, ExitStatusErrorsAndEnvironment) {
  test::TempHome home;
  fs::path prog =
      write_script(home.root(), "prog", "echo \"out $GREETING\"; echo \"err $(pwd)\" >&2; exit 3\n");
  ProcessRequest request = request_for(prog);
  request.environment = Environment{{"GREETING", "hello"}, {"PATH", "/usr/bin:/bin"}};
  request.working_folder = home.root();
  ProcessResult result = run_process(request);
  ASSERT_EQ(result.outcome, ProcessResult::Outcome::exited);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.output, "out hello\n");
  // pwd reports the resolved folder, so the expected text uses the canonical path in case the
  // temporary root passes through symbolic links.
  EXPECT_EQ(result.errors, "err " + fs::canonical(home.root()).string() + "\n");
}

TEST(Process, TheInheritedEnvironmentIsThisProcesssOne) {
  test::TempHome home;
  ::setenv("QUELTO_PROCESS_TEST", "inherited", 1);
  fs::path prog = write_script(home.root(), "prog", "printf %s \"$QUELTO_PROCESS_TEST\"\n");
  // The variable is set only around the run; the child still saw it, and current_environment, read
  // afterwards, no longer has it.
  ProcessResult result = run_process(request_for(prog));
  ::unsetenv("QUELTO_PROCESS_TEST");
  EXPECT_EQ(result.output, "inherited");
  EXPECT_EQ(current_environment().count("QUELTO_PROCESS_TEST"), 0u);
}

TEST(Process, AProgramThatCannotRunIsNotStartedWithTheReason) {
  test::TempHome home;
  // A missing file and a file without execute bits both end as not_started, with the system's
  // message for ENOENT or EACCES in failure.
  ProcessResult missing = run_process(request_for(home.root() / "no-such-program"));
  EXPECT_EQ(missing.outcome, ProcessResult::Outcome::not_started);
  EXPECT_EQ(missing.failure, "No such file or directory");

  fs::path plain = home.root() / "plain";
  test::write_file(plain, "#!/bin/sh\necho hi\n");
  ::chmod(plain.c_str(), 0644);
  ProcessResult not_executable = run_process(request_for(plain));
  EXPECT_EQ(not_executable.outcome, ProcessResult::Outcome::not_started);
  EXPECT_EQ(not_executable.failure, "Permission denied");
}

TEST(Process, TheTimeLimitKillsTheWholeGroupAndReapsTheChild) {
  test::TempHome home;
  fs::path pid_file = home.root() / "pids";
  fs::path slow = write_script(
      home.root(), "slow", "sleep 30 &\necho $! > '" + pid_file.string() + "'\necho \"started $$\"\nwait\n");
  auto before = std::chrono::steady_clock::now();
  ProcessResult result = run_process(request_for(slow, 700ms));
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::timed_out);
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, 5s);
  // What it printed before the limit is kept.
  ASSERT_EQ(result.output.rfind("started ", 0), 0u) << result.output;
  // The pid follows the 8 characters of "started ", so "started 1234" gives 1234.
  pid_t child = std::stoi(result.output.substr(8));
  pid_t grandchild = std::stoi(test::read_file(pid_file));
  // The child is reaped (no zombie left): waitpid has nothing more of it.
  EXPECT_FALSE(process_alive(child));
  EXPECT_EQ(::kill(child, 0), -1);
  // The grandchild died with the group; init may take a moment to reap it,
  // so it is tested as not running.
  auto wait_until = std::chrono::steady_clock::now() + 5s;
  while (process_alive(grandchild) && std::chrono::steady_clock::now() < wait_until) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(process_alive(grandchild));
}

TEST(Process, AChildThatLeavesSomethingHoldingThePipesEndsWithinTheGrace) {
  test::TempHome home;
  fs::path pid_file = home.root() / "pid";
  fs::path leaver = write_script(home.root(), "leaver",
                                 "sleep 30 &\necho $! > '" + pid_file.string() + "'\necho first\nexit 0\n");
  auto before = std::chrono::steady_clock::now();
  ProcessResult result = run_process(request_for(leaver, 20s));
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "first\n");
  EXPECT_LT(took, 3s);
  pid_t left = std::stoi(test::read_file(pid_file));
  auto wait_until = std::chrono::steady_clock::now() + 5s;
  while (process_alive(left) && std::chrono::steady_clock::now() < wait_until) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(process_alive(left));
}

TEST(Process, LargeOutputNeverBlocksAndIsCappedAtTheLimit) {
  test::TempHome home;
  // 1 MiB on each stream, far beyond a pipe's buffer.
  fs::path loud = write_script(home.root(), "loud",
                               "head -c 1048576 /dev/zero | tr '\\0' a\n"
                               "head -c 1048576 /dev/zero | tr '\\0' b >&2\n");
  ProcessResult full = run_process(request_for(loud));
  EXPECT_TRUE(full.succeeded());
  EXPECT_EQ(full.output.size(), 1048576u);
  EXPECT_EQ(full.errors.size(), 1048576u);
  // With a 1000-byte cap each stream keeps only its first 1000 bytes, and the child still exits
  // cleanly, so the output beyond the cap never blocks it.
  ProcessResult capped = run_process(request_for(loud, 60s, 1000));
  EXPECT_TRUE(capped.succeeded());
  EXPECT_EQ(capped.output, std::string(1000, 'a'));
  EXPECT_EQ(capped.errors, std::string(1000, 'b'));
}

TEST(Process, SignalledChildIsToldApart) {
  test::TempHome home;
  // The shell sends SIGTERM to itself, so the result must report signalled with that signal
  // number, not an exit status.
  fs::path self_kill = write_script(home.root(), "self-kill", "kill -TERM $$\n");
  ProcessResult result = run_process(request_for(self_kill));
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::signalled);
  EXPECT_EQ(result.signal, SIGTERM);
}

TEST(Process, FindInPathTakesTheFirstExecutableRegularFile) {
  test::TempHome home;
  fs::path a = home.root() / "a";
  fs::path b = home.root() / "b";
  fs::path c = home.root() / "c";
  fs::create_directories(a / "tool");  // a folder of that name is no program
  fs::create_directories(b);
  test::write_file(b / "tool", "not executable");
  ::chmod((b / "tool").c_str(), 0644);
  write_script(c, "tool", "exit 0\n");
  // The leading "::" adds two empty entries. Folder a is skipped because its tool is a folder, and
  // b because its file lacks execute bits, so c's tool is found. A name with a slash finds nothing
  // even though root/c/tool exists.
  std::string search = "::" + a.string() + ":" + b.string() + ":" + c.string();
  EXPECT_EQ(find_in_path("tool", search), c / "tool");
  EXPECT_EQ(find_in_path("missing", search), std::nullopt);
  EXPECT_EQ(find_in_path("c/tool", home.root().string()), std::nullopt);
  EXPECT_EQ(find_in_path("", search), std::nullopt);
}

}  // namespace
}  // namespace quelto
