// The commands that open the compose window: what a reply starts with,
// when a quote or an edit is refused, and to whom a message goes.
#include "compose/openers.h"

#include <gtest/gtest.h>

#include "app/account.h"
#include "support/fake_platform.h"

namespace quelto {
namespace {

// Without an id the acct doubles as the id.
UserPtr user(const std::string& acct, const std::string& id = "") {
  auto u = std::make_shared<UniversalUser>();
  u->acct = acct;
  u->id = id.empty() ? acct : id;
  return u;
}

// An account with a backend whose signed-in user is "me".
class OpenerAccount : public Account {
 public:
  // The fake platform is given the signed-in user in the body, after me_ has been initialised.
  explicit OpenerAccount(bool editing) : editing_(editing) { platform_.set_me(me_); }
  int number() const override { return 0; }
  UserPtr signed_in_user() const override { return me_; }
  PlatformAccount* backend() const override { return &platform_; }
  // Every feature is reported as supported except "editing", which follows the flag.
  bool supports_feature(std::string_view feature) const override { return editing_ || feature != "editing"; }

 private:
  bool editing_;
  UserPtr me_ = user("me", "7");
  // Mutable because the const backend() hands out a non-const pointer to it.
  mutable test::FakePlatform platform_;
};

// The reply text is the author's handle, then each mentioned handle with "@". The signed-in user
// is skipped, and the text ends in one blank.
TEST(ComposeOpenersTest, ReplyStartsWithTheHandlesAndOneBlank) {
  OpenerAccount account(true);
  auto post = std::make_shared<UniversalStatus>();
  post->account = user("alice@m.example");
  UniversalMention me;
  me.acct = "me";
  UniversalMention bob;
  bob.acct = "bob";
  post->mentions = {me, bob};
  const ComposeOpening opening = reply_opening(account, post);
  EXPECT_EQ(opening.mode, "reply");
  EXPECT_EQ(opening.inittext, "@alice@m.example @bob ");
  EXPECT_EQ(opening.status, post);
  EXPECT_FALSE(opening.refusal);

  // A boost is answered as its boosted post.
  auto boost = std::make_shared<UniversalStatus>();
  boost->account = user("booster");
  // For a boost, both the status and the handles come from the boosted post, not the booster.
  boost->reblog = post;
  const ComposeOpening boosted = reply_opening(account, boost);
  EXPECT_EQ(boosted.status, post);
  EXPECT_EQ(boosted.inittext, "@alice@m.example @bob ");

  // The signed-in user alone: a single blank.
  auto own = std::make_shared<UniversalStatus>();
  // Only the signed-in user is involved, so the text is just the blank.
  own->account = user("me");
  EXPECT_EQ(reply_opening(account, own).inittext, " ");
}

// Only a current_user other than "automatic" or "manual" refuses. A null approval, an empty object
// or an object without current_user lets the quote open.
TEST(ComposeOpenersTest, QuoteApprovalDecidesWhetherAQuoteOpens) {
  struct Case {
    nlohmann::json approval;
    bool refused;
  };
  const Case cases[] = {
      {nullptr, false},
      {nlohmann::json::object(), false},
      {{{"current_user", "automatic"}}, false},
      {{{"current_user", "manual"}}, false},
      {{{"current_user", "denied"}}, true},
      {{{"current_user", "unknown"}}, true},
      {{{"automatic", {"public"}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.approval.dump());
    auto post = std::make_shared<UniversalStatus>();
    post->quote_approval = c.approval;
    const ComposeOpening opening = quote_opening(post);
    EXPECT_EQ(opening.mode, "quote");
    EXPECT_EQ(opening.refusal.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(*opening.refusal, kQuoteRefusedText);
    }
  }
}

TEST(ComposeOpenersTest, EditNeedsTheNetworksEditing) {
  auto post = std::make_shared<UniversalStatus>();
  OpenerAccount mastodon(true);
  EXPECT_FALSE(edit_opening(mastodon, post).refusal);
  OpenerAccount bluesky(false);
  EXPECT_EQ(edit_opening(bluesky, post).refusal.value_or(""),
            "Editing posts is not supported on this platform");
}

// Ownership goes by account id. The boost's own account has id 7 like the signed-in user, yet it
// is refused because it carries a reblog.
TEST(ComposeOpenersTest, EditCommandTakesOnlyOwnPostsThatAreNoBoost) {
  OpenerAccount mastodon(true);
  OpenerAccount bluesky(false);
  auto own = std::make_shared<UniversalStatus>();
  own->account = user("me", "7");
  auto other = std::make_shared<UniversalStatus>();
  other->account = user("alice", "8");
  auto boost_of_own = std::make_shared<UniversalStatus>();
  boost_of_own->account = user("me", "7");
  boost_of_own->reblog = own;
  EXPECT_FALSE(edit_command_refusal(mastodon, own));
  EXPECT_EQ(edit_command_refusal(mastodon, other).value_or(""), "You can only edit your own posts");
  EXPECT_EQ(edit_command_refusal(mastodon, boost_of_own).value_or(""), "You can only edit your own posts");
  EXPECT_EQ(edit_command_refusal(bluesky, own).value_or(""),
            "Editing posts is not supported on this platform");
}

// The recipient is the acct of the item's own account, here the booster, and no status is
// attached.
TEST(ComposeOpenersTest, MessageGoesToTheItemsAuthorEvenForABoost) {
  auto boosted = std::make_shared<UniversalStatus>();
  boosted->account = user("author");
  auto boost = std::make_shared<UniversalStatus>();
  boost->account = user("booster");
  boost->reblog = boosted;
  const ComposeOpening opening = message_opening(boost);
  EXPECT_EQ(opening.mode, "message");
  EXPECT_EQ(opening.recipient, "booster");
  EXPECT_FALSE(opening.status);
  // A given handle becomes the recipient unchanged.
  EXPECT_EQ(message_user_opening("carol@x.y").recipient, "carol@x.y");
}

}  // namespace
}  // namespace quelto
