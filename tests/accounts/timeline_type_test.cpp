/*
 * Checks that each timeline type and its stored name convert both ways: timeline_type_name gives
 * the name listed in kStored, parse_timeline_type maps that name back to the same type, distinct
 * types never print the same name, and near misses of a stored name parse to no type.
 */
#include "accounts/timeline_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quelto {
namespace {

// One row of the stored-name table, pairing a type with the exact text it is saved under.
struct NamedType {
  TimelineType type;
  std::string_view name;
};

// The names saved timelines and the timeline cache already hold: a file
// written before must read back as the same type.
constexpr NamedType kStored[] = {
    {TimelineType::home, "home"},
    {TimelineType::notifications, "notifications"},
    {TimelineType::mentions, "mentions"},
    {TimelineType::conversations, "conversations"},
    {TimelineType::conversation, "conversation"},
    {TimelineType::user, "user"},
    {TimelineType::list, "list"},
    {TimelineType::search, "search"},
    {TimelineType::feed, "feed"},
    {TimelineType::local, "local"},
    {TimelineType::federated, "federated"},
    {TimelineType::favourites, "favourites"},
    {TimelineType::bookmarks, "bookmarks"},
    {TimelineType::instance, "instance"},
    {TimelineType::remote_user, "remote_user"},
    {TimelineType::pinned, "pinned"},
    {TimelineType::scheduled, "scheduled"},
    {TimelineType::quotes, "quotes"},
};

TEST(TimelineTypeNames, EveryTypeIsPrintedAndParsedUnderItsStoredName) {
  for (const auto& c : kStored) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(timeline_type_name(c.type), c.name);
    EXPECT_EQ(parse_timeline_type(c.name), std::optional<TimelineType>(c.type));
  }
}

// Compares the printed names of every ordered pair of distinct types, so a clash is reported
// twice; with the 18 rows that is 18 × 17 = 306 comparisons.
TEST(TimelineTypeNames, NoTwoTypesShareAName) {
  for (const auto& a : kStored) {
    for (const auto& b : kStored) {
      if (a.type != b.type) {
        EXPECT_NE(timeline_type_name(a.type), timeline_type_name(b.type));
      }
    }
  }
}

// Parsing is exact: an empty name, other capitalisation, a trailing space, a singular or plural
// variant, a space in place of the underscore and names outside the table all give nullopt.
TEST(TimelineTypeNames, AnUnknownNameIsNoType) {
  for (std::string_view name :
       {"", "Home", "HOME", "home ", "mention", "sent", "remote user", "lists", "chat"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(parse_timeline_type(name), std::nullopt);
  }
}

}  // namespace
}  // namespace quelto
