/*
 * A fake account factory whose openings behave as each test sets them per account number: sign in,
 * be cancelled, fail, or wait for a condition before doing one of those. Every opening records a
 * start event, and only an opening that signs in records a finish event; both are recorded under
 * the one mutex, together with the opening's thread id. A finished opening wakes slow openings
 * through the condition variable so they check their conditions again.
 */
#include "support/fake_accounts.h"

#include <stdexcept>

namespace quelto::test {

void FakeAccountFactory::set(int number, Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviours_[number] = behaviour;
}

void FakeAccountFactory::set_slow(int number, std::function<bool()> ready) {
  // The two-argument form signs in once ready answers true.
  set_slow(number, std::move(ready), Behaviour::signs_in);
}

void FakeAccountFactory::set_slow(int number, std::function<bool()> ready, Behaviour then) {
  std::lock_guard lock(mutex_);
  behaviours_[number] = Behaviour::slow;
  slow_until_[number] = std::move(ready);
  after_slow_[number] = then;
}

std::vector<FakeAccountFactory::Opening> FakeAccountFactory::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<int> FakeAccountFactory::started() const {
  // events() takes its own copy under the lock, so this filters without holding it.
  std::vector<int> out;
  for (const auto& e : events())
    if (!e.finished) out.push_back(e.number);
  return out;
}

std::vector<int> FakeAccountFactory::finished() const {
  std::vector<int> out;
  for (const auto& e : events())
    if (e.finished) out.push_back(e.number);
  return out;
}

std::shared_ptr<Account> FakeAccountFactory::open(Application&, const AccountOpening& opening) {
  // A number that was never set signs in.
  Behaviour behaviour = Behaviour::signs_in;
  Behaviour then = Behaviour::signs_in;
  std::function<bool()> ready;
  {
    std::lock_guard lock(mutex_);
    events_.push_back({opening.number, opening.may_ask, std::this_thread::get_id(), false});
    if (auto it = behaviours_.find(opening.number); it != behaviours_.end()) behaviour = it->second;
    if (auto it = slow_until_.find(opening.number); it != slow_until_.end()) ready = it->second;
    if (auto it = after_slow_.find(opening.number); it != after_slow_.end()) then = it->second;
  }
  switch (behaviour) {
    case Behaviour::cancelled:
      // Throwing here leaves the start event without a finish, so finished() lists only openings
      // that signed in.
      throw AccountSetupCancelled();
    case Behaviour::fails:
      throw std::runtime_error("server unreachable");
    case Behaviour::slow: {
      std::unique_lock lock(mutex_);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // ready is called with mutex_ held, so it must not call events(), started() or finished() on
      // this factory. A null ready does not wait at all.
      while (ready && !ready()) {
        // Each wait lasts at most 1 ms, so ready is polled even without a notify; the throw comes
        // only after ten seconds in all.
        if (changed_.wait_until(
                lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline)
          throw std::runtime_error("slow account waited in vain");
      }
      if (then == Behaviour::cancelled) throw AccountSetupCancelled();
      if (then == Behaviour::fails) throw std::runtime_error("server unreachable");
      break;
    }
    case Behaviour::signs_in:
      break;
  }
  {
    std::lock_guard lock(mutex_);
    events_.push_back({opening.number, opening.may_ask, std::this_thread::get_id(), true});
  }
  // Wakes slow openings so they check their conditions after this opening has finished.
  changed_.notify_all();
  return std::make_shared<FakeAccount>(opening.number, opening.may_ask);
}

}  // namespace quelto::test
