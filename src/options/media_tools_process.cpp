// The "-U" run of an existing yt-dlp over the process layer.

#include <stdexcept>

#include "base/process.h"
#include "options/media_tools.h"

namespace quelto {

UpdateRunner process_update_runner() {
  return [](const std::filesystem::path& program, const std::vector<std::string>& args,
            std::chrono::seconds timeout) -> int {
    ProcessRequest request;
    request.program = program;
    request.arguments = args;
    request.time_limit = timeout;
    // Standard input from /dev/null; the output is captured and not shown.
    const ProcessResult result = run_process(request);
    switch (result.outcome) {
      case ProcessResult::Outcome::exited:
        return result.exit_code;
      case ProcessResult::Outcome::signalled:
        return 128 + result.signal;
      case ProcessResult::Outcome::timed_out:
        throw std::runtime_error(program.filename().string() + " -U did not finish within " +
                                 std::to_string(timeout.count()) + " seconds");
      case ProcessResult::Outcome::not_started:
        break;
    }
    throw std::runtime_error("Cannot run " + program.string() + ": " + result.failure);
  };
}

}  // namespace quelto
