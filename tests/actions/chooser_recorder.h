#pragma once

// Stands in for the chooser's window: every request opened is kept, in
// order, with the account it was opened for.

#include <vector>

#include "actions/choose.h"

namespace quelto::test {

class ChooserRecorder {
 public:
  struct Opened {
    Account* account;
    ChooseRequest request;
  };

  ChooserRecorder() {
    set_chooser_host([this](Account& account, ChooseRequest request) {
      opened_.push_back({&account, std::move(request)});
    });
  }
  ~ChooserRecorder() { set_chooser_host(nullptr); }
  ChooserRecorder(const ChooserRecorder&) = delete;
  ChooserRecorder& operator=(const ChooserRecorder&) = delete;

  const std::vector<Opened>& opened() const { return opened_; }
  // The last request opened; fails the test when none was.
  const ChooseRequest& last() const { return opened_.back().request; }
  void clear() { opened_.clear(); }

 private:
  std::vector<Opened> opened_;
};

}  // namespace quelto::test
