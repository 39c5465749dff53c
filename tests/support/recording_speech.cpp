/*
 * Records speech and braille output for tests under one mutex, so worker threads may speak while
 * the test reads copies. ScopedRecordingSpeech installs one recorder as the global speech output
 * for its lifetime.
 */
#include "support/recording_speech.h"

namespace quelto::test {

void RecordingSpeechOutput::say(const std::string& text, bool interrupt) {
  std::lock_guard lock(mutex_);
  said_.push_back({text, interrupt});
}

void RecordingSpeechOutput::say_queued(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Queued speech is recorded as not interrupting, with its queued flag set.
  said_.push_back({text, false, true});
}

void RecordingSpeechOutput::braille(const std::string& text) {
  std::lock_guard lock(mutex_);
  brailled_.push_back(text);
}

std::vector<RecordingSpeechOutput::Said> RecordingSpeechOutput::said() const {
  std::lock_guard lock(mutex_);
  return said_;
}

// Returns copies, so a test can keep them while more speech arrives.
std::vector<std::string> RecordingSpeechOutput::texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& s : said_) out.push_back(s.text);
  return out;
}

std::vector<std::string> RecordingSpeechOutput::brailled() const {
  std::lock_guard lock(mutex_);
  return brailled_;
}

void RecordingSpeechOutput::clear() {
  std::lock_guard lock(mutex_);
  said_.clear();
  brailled_.clear();
}

ScopedRecordingSpeech::ScopedRecordingSpeech() : output_(std::make_shared<RecordingSpeechOutput>()) {
  set_speech_output(output_);
}

// A silent output, so a later test that forgets its own never reaches a
// real daemon by accident.
namespace {
class SilentOutput : public SpeechOutput {
 public:
  void say(const std::string&, bool) override {}
  void braille(const std::string&) override {}
};
}  // namespace

ScopedRecordingSpeech::~ScopedRecordingSpeech() {
  // Installs the silent output rather than restoring whatever output was there before.
  set_speech_output(std::make_shared<SilentOutput>());
}

}  // namespace quelto::test
