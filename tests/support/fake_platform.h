/*
 * Implements PlatformAccount in memory for tests. Each overridden operation adds one to calls
 * under its name, then throws if fail is set, and otherwise answers from the public fields a test
 * fills in. Every timeline-style read returns the same statuses vector. Lookups by id or name
 * return the stored pointer or null, and actions report success. Notifications, conversations,
 * context, followers, following and post return empty results or null. Capabilities and optional
 * operations are fixed at construction.
 */
#pragma once

// A backend with canned answers for tests of the code above the network
// layer. Every read gives what the test stored; every call is counted.

#include <map>
#include <string>
#include <vector>

#include "platforms/base.h"

namespace quelto::test {

class FakePlatform : public PlatformAccount {
 public:
  // `caps` decides the network; `optional_ops` the optional operations it
  // offers (for instance {"lookup_user_by_name"}).
  FakePlatform(PlatformCapabilities caps = {}, std::vector<std::string> optional_ops = {},
               Application* app = nullptr, int index = 0)
      : PlatformAccount(app, index), caps_(caps), optional_ops_(std::move(optional_ops)) {}

  void set_me(UserPtr me) { me_ = std::move(me); }
  void set_max_chars(int n) { max_chars_ = n; }

  const PlatformCapabilities& capabilities() const override { return caps_; }
  // A name listed in optional_ops_ is reported as offered; any other name is answered by
  // PlatformAccount.
  bool has_operation(std::string_view name) const override {
    for (const auto& op : optional_ops_)
      if (op == name) return true;
    return PlatformAccount::has_operation(name);
  }

  // Canned answers.
  std::vector<StatusPtr> statuses;
  std::map<std::string, StatusPtr> status_by_id;
  std::map<std::string, UserPtr> user_by_id;
  std::map<std::string, UserPtr> user_by_name;
  std::vector<UserPtr> search_results;
  bool fail = false;  // every call throws

  // Calls made, by operation name.
  std::map<std::string, int> calls;

  // The count and Options arguments are ignored; each read returns a copy of the whole statuses
  // vector.
  std::vector<StatusPtr> get_home_timeline(int, const Options&) override { return list("get_home_timeline"); }
  std::vector<StatusPtr> get_mentions(int, const Options&) override { return list("get_mentions"); }
  std::vector<NotificationPtr> get_notifications(int, const Options&) override {
    count("get_notifications");
    return {};
  }
  std::vector<nlohmann::json> get_conversations(int, const Options&) override {
    count("get_conversations");
    return {};
  }
  std::vector<StatusPtr> get_favourites(int, const Options&) override { return list("get_favourites"); }
  std::vector<StatusPtr> get_user_statuses(const std::string&, int, const Options&) override {
    return list("get_user_statuses");
  }
  std::vector<StatusPtr> get_list_timeline(const std::string&, int, const Options&) override {
    return list("get_list_timeline");
  }
  std::vector<StatusPtr> search_statuses(const std::string&, int, const Options&) override {
    return list("search_statuses");
  }
  // An unknown id gives nullptr rather than an exception.
  StatusPtr get_status(const std::string& id) override {
    count("get_status");
    auto it = status_by_id.find(id);
    return it == status_by_id.end() ? nullptr : it->second;
  }
  StatusContext get_status_context(const std::string&) override {
    count("get_status_context");
    return {};
  }
  // Counts the call and returns nullptr; the arguments are not kept.
  StatusPtr post(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                 const std::optional<std::string>&, const Options&) override {
    count("post");
    return nullptr;
  }
  bool boost(const std::string&) override { return flag("boost"); }
  bool unboost(const std::string&) override { return flag("unboost"); }
  bool favourite(const std::string&) override { return flag("favourite"); }
  bool unfavourite(const std::string&) override { return flag("unfavourite"); }
  bool delete_status(const std::string&) override { return flag("delete_status"); }
  UserPtr get_user(const std::string& id) override {
    count("get_user");
    auto it = user_by_id.find(id);
    return it == user_by_id.end() ? nullptr : it->second;
  }
  std::vector<UserPtr> search_users(const std::string&, int limit) override {
    count("search_users");
    auto out = search_results;
    // A negative limit returns every stored result; otherwise the copy is cut, so five stored
    // users with limit 2 give the first two.
    if (limit >= 0 && out.size() > std::size_t(limit)) out.resize(std::size_t(limit));
    return out;
  }
  bool follow(const std::string&) override { return flag("follow"); }
  bool unfollow(const std::string&) override { return flag("unfollow"); }
  bool block(const std::string&) override { return flag("block"); }
  bool unblock(const std::string&) override { return flag("unblock"); }
  bool mute(const std::string&) override { return flag("mute"); }
  bool unmute(const std::string&) override { return flag("unmute"); }
  std::vector<UserPtr> get_followers(const std::string&, int, int) override {
    count("get_followers");
    return {};
  }
  std::vector<UserPtr> get_following(const std::string&, int, int) override {
    count("get_following");
    return {};
  }
  UserPtr lookup_user_by_name(const std::string& name) override {
    // When has_operation does not report it, the call goes to PlatformAccount's own version and is
    // not counted.
    if (!has_operation("lookup_user_by_name")) return PlatformAccount::lookup_user_by_name(name);
    count("lookup_user_by_name");
    auto it = user_by_name.find(name);
    return it == user_by_name.end() ? nullptr : it->second;
  }

 private:
  // The count is taken before the throw, so a failing call still appears in calls.
  void count(const std::string& op) {
    ++calls[op];
    if (fail) throw std::runtime_error("server unreachable");
  }
  std::vector<StatusPtr> list(const std::string& op) {
    count(op);
    return statuses;
  }
  // Actions report success unless count() throws first.
  bool flag(const std::string& op) {
    count(op);
    return true;
  }

  PlatformCapabilities caps_;
  std::vector<std::string> optional_ops_;
};

}  // namespace quelto::test
