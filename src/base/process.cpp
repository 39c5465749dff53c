/*
 * Runs an external program through posix_spawn with standard input from /dev/null, standard output
 * and error on pipes, in a process group of its own, and collects its output and wait status
 * within a time limit. run_process prepares spawn actions and attributes, argv and envp, starts
 * the child, then loops on poll over the two read ends and, where the kernel has one, a pidfd,
 * reaping without blocking at the top of each turn. Once the child is reaped, a grace deadline
 * bounds how long pipes still held by its descendants are drained. At the end the group is killed
 * if anything remains and the child is reaped blocking. Fd and SpawnSetup release descriptors and
 * spawn objects on each return path.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

// Read by current_environment, and passed to posix_spawn when the request gives no environment.
extern char** environ;  // NOLINT(readability-identifier-naming): the C library's name

namespace quelto {
namespace {

using Clock = std::chrono::steady_clock;

// How long output is still read after the child has ended while something
// it started keeps the pipes open.
constexpr std::chrono::milliseconds kDrainGrace{500};
// How often the child is looked at when its end cannot be waited for on a
// descriptor (kernels without pidfd).
constexpr std::chrono::milliseconds kReapTick{50};

std::string errno_text(int code) {
  return std::strerror(code);
}

// One end of a pipe, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Moving takes the descriptor and leaves the source at -1, so exactly one Fd closes it.
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    // The self-move check keeps reset from closing the descriptor it is about to take back.
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  std::array<int, 2> ends{};
  // Close-on-exec keeps these ends out of any other program this process starts, including ones
  // started at the same time on other threads; the child gets the write ends only through the dup2
  // actions, which clear the flag on descriptors 1 and 2.
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    return false;
  }
  // If the second pipe fails, the first pair is closed by the Fd destructors in run_process.
  read_end.reset(ends[0]);
  write_end.reset(ends[1]);
  return true;
}

// The child's end as a descriptor we can poll; none on kernels before 5.3.
Fd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // The descriptor becomes readable when the process ends, letting poll wait for the end together
  // with the pipes.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return Fd(static_cast<int>(fd));
  }
#endif
  (void)pid;
  // An empty Fd makes run_process fall back to retrying waitpid every kReapTick.
  return Fd();
}

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  // The destructor destroys only the parts whose flag is set.
  bool actions_made = false;
  bool attributes_made = false;
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_made) {
      posix_spawn_file_actions_destroy(&actions);
    }
    if (attributes_made) {
      posix_spawnattr_destroy(&attributes);
    }
  }
};

// Keeps at most `limit` bytes in total: with limit 10, 8 bytes held and 5 arriving, 2 are
// appended; once full, data is still read by the caller but dropped here.
void append_limited(std::string& to, const char* data, size_t size, size_t limit) {
  if (to.size() < limit) {
    to.append(data, std::min(size, limit - to.size()));
  }
}

// A status of 0, which try_reap stores when the child was reaped elsewhere, reads as exited with
// code 0.
ProcessResult from_wait_status(int status) {
  ProcessResult result;
  if (WIFEXITED(status)) {
    result.outcome = ProcessResult::Outcome::exited;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.outcome = ProcessResult::Outcome::signalled;
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

Environment current_environment() {
  Environment out;
  // Entries without '=' or with an empty name are skipped; the value runs from the first '=', so
  // "A=b=c" gives A and "b=c", and emplace keeps the first of duplicate names.
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      continue;
    }
    out.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return out;
}

std::optional<std::filesystem::path> find_in_path(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  size_t start = 0;
  // The `<=` visits the segment after the last ':'; for "/bin:" the empty tail is skipped and
  // start becomes size + 1, ending the loop.
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) {
      end = search_path.size();
    }
    std::string_view folder = search_path.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) {
      continue;
    }
    std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
    struct stat info {};
    // stat follows symbolic links; access checks execute permission for the real user and group
    // IDs.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

ProcessResult run_process(const ProcessRequest& request) {
  ProcessResult failed;
  failed.outcome = ProcessResult::Outcome::not_started;
  if (request.program.empty()) {
    failed.failure = "no program given";
    return failed;
  }

  Fd out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
    failed.failure = errno_text(errno);
    return failed;
  }

  SpawnSetup setup;
  if (posix_spawn_file_actions_init(&setup.actions) != 0 || posix_spawnattr_init(&setup.attributes) != 0) {
    failed.failure = "could not prepare the start";
    return failed;
  }
  setup.actions_made = true;
  setup.attributes_made = true;
  // The child never waits on input from this process's terminal.
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors of this process that lack close-on-exec stay ours.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
  // An empty folder adds no chdir action, so the child starts in this process's working folder.
  if (!request.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_folder.c_str());
  }
  // Its own process group (so the time limit can end everything it
  // started), every signal at its default and none blocked.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  // Group 0 makes the child's pid its group id, so kill(-pid) below reaches the child and
  // everything it started.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // argv[0] is the program path as given; argument_texts must stay alive until posix_spawn, as
  // argv points into it.
  std::string program = request.program.string();
  std::vector<std::string> argument_texts;
  argument_texts.reserve(request.arguments.size() + 1);
  argument_texts.push_back(program);
  argument_texts.insert(argument_texts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  argv.reserve(argument_texts.size() + 1);
  for (std::string& text : argument_texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> environment_texts;
  std::vector<char*> envp;
  char** environment = environ;
  // Without an environment the parent's environ is passed; with one, "NAME=value" texts are built
  // in the map's name order.
  if (request.environment) {
    environment_texts.reserve(request.environment->size());
    for (const auto& [name, value] : *request.environment) {
      environment_texts.push_back(name + "=" + value);
    }
    for (std::string& text : environment_texts) {
      envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    environment = envp.data();
  }

  // Taken before the spawn, so the time the start takes counts toward the limit.
  Clock::time_point started = Clock::now();
  pid_t pid = -1;
  int spawn_error =
      posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environment);
  if (spawn_error != 0) {
    // posix_spawn returns the error number instead of setting errno.
    failed.failure = errno_text(spawn_error);
    return failed;
  }
  // The parent's copies of the write ends must go, or reads would never see end of file and the
  // loop would run to the deadline or the grace time.
  out_write.reset();
  err_write.reset();

  Fd child_end = open_pidfd(pid);
  Clock::time_point deadline = started + request.time_limit;
  std::optional<Clock::time_point> drain_until;
  std::optional<int> wait_status;
  bool timed_out = false;
  std::string output, errors;
  std::array<char, 16384> buffer{};

  // A reaped pidfd stays readable, so it is dropped on reaping; otherwise poll would return at
  // once on every turn.
  auto try_reap = [&] {
    if (wait_status) {
      return;
    }
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      wait_status = status;
      drain_until = Clock::now() + kDrainGrace;
      child_end.reset();
    } else if (done < 0 && errno == ECHILD) {
      // Reaped elsewhere (SIGCHLD ignored): its status is lost.
      wait_status = 0;
      drain_until = Clock::now() + kDrainGrace;
      child_end.reset();
    }
  };

  for (;;) {
    try_reap();
    bool pipes_open = out_read.valid() || err_read.valid();
    // The normal end: child reaped and both pipes at end of file.
    if (wait_status && !pipes_open) {
      break;
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      // A child already reaped but still draining at the deadline keeps its own exit status rather
      // than timed_out.
      timed_out = !wait_status.has_value();
      break;
    }
    if (drain_until && now >= *drain_until) {
      break;
    }
    Clock::time_point wake = deadline;
    if (drain_until) {
      wake = std::min(wake, *drain_until);
    }
    // Without a pidfd, poll wakes at least every kReapTick so waitpid is tried again.
    if (!wait_status && !child_end.valid()) {
      wake = std::min(wake, now + kReapTick);
    }
    std::array<pollfd, 3> fds{};
    std::array<Fd*, 3> owners{};
    nfds_t count = 0;
    // Only valid descriptors go in, packed from index 0; owners maps each poll slot back to its
    // Fd.
    for (Fd* fd : {&out_read, &err_read, &child_end}) {
      if (fd->valid()) {
        fds[count] = pollfd{fd->get(), POLLIN, 0};
        owners[count] = fd;
        ++count;
      }
    }
    // Rounding up keeps a 0.3 ms wait from becoming 0, which would spin; negative waits become 0.
    auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    int ready = ::poll(fds.data(), count, static_cast<int>(std::max<long long>(wait_ms, 0)));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Any other poll error ends the loop; the group is then killed and the child reaped below.
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Readiness of the pidfd only wakes the loop; reaping happens in try_reap at the top.
      if (fds[i].revents == 0 || owners[i] == &child_end) {
        continue;
      }
      ssize_t got = ::read(owners[i]->get(), buffer.data(), buffer.size());
      if (got > 0) {
        append_limited(owners[i] == &out_read ? output : errors, buffer.data(), static_cast<size_t>(got),
                       request.output_limit);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        owners[i]->reset();
      }
    }
  }

  // Whatever is left of the group (the child at the time limit, or what it
  // started and left holding the pipes) is ended; the child is reaped.
  if (!wait_status || out_read.valid() || err_read.valid()) {
    ::kill(-pid, SIGKILL);
  }
  // After SIGKILL to the group the blocking wait ends promptly; EINTR restarts it.
  if (!wait_status) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    wait_status = status;
  }

  ProcessResult result = from_wait_status(*wait_status);
  // The timed_out outcome hides the SIGKILL status the wait just returned.
  if (timed_out) {
    result.outcome = ProcessResult::Outcome::timed_out;
    result.exit_code = -1;
    result.signal = 0;
  }
  result.output = std::move(output);
  result.errors = std::move(errors);
  return result;
}

}  // namespace quelto
