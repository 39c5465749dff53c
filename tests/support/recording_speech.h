#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/speech.h"

namespace quelto::test {

// Keeps everything said and shown, in order.
class RecordingSpeechOutput : public SpeechOutput {
 public:
  struct Said {
    std::string text;
    bool interrupt = false;
    bool queued = false;  // said through say_queued
  };
  void say(const std::string& text, bool interrupt) override;
  void say_queued(const std::string& text) override;
  void braille(const std::string& text) override;
  std::vector<Said> said() const;
  // Only the texts.
  std::vector<std::string> texts() const;
  std::vector<std::string> brailled() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Said> said_;
  std::vector<std::string> brailled_;
};

// Installs a RecordingSpeechOutput for the life of the object.
class ScopedRecordingSpeech {
 public:
  ScopedRecordingSpeech();
  ~ScopedRecordingSpeech();
  ScopedRecordingSpeech(const ScopedRecordingSpeech&) = delete;
  ScopedRecordingSpeech& operator=(const ScopedRecordingSpeech&) = delete;
  RecordingSpeechOutput& operator*() { return *output_; }
  RecordingSpeechOutput* operator->() { return output_.get(); }

 private:
  std::shared_ptr<RecordingSpeechOutput> output_;
};

}  // namespace quelto::test
