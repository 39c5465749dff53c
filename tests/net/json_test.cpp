#include "net/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "net/errors.h"

namespace quelto {
namespace {

// How deep a tree nests (a loop, not a recursion: the point is that the
// tree is too deep for one).
std::size_t depth_of(const json& value) {
  std::size_t depth = 0;
  const json* at = &value;
  while (at->is_structured() && !at->empty()) {
    ++depth;
    at = at->is_array() ? &at->back() : &at->begin().value();
  }
  return depth + (at->is_structured() ? 1 : 0);
}

// Runs `work` on a thread with the stack every worker of the program has.
template <class Work>
void on_a_worker(Work work) {
  std::thread worker(work);
  worker.join();
}

std::string nested_arrays(std::size_t levels, const std::string& inside = "1") {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

TEST(ParseJson, TooDeepContainersAreLeftOutAndTheirNeighboursStay) {
  on_a_worker([] {
    const std::size_t levels = 100000;
    std::string deep_object;
    for (std::size_t i = 0; i < levels; ++i) deep_object += "{\"reblog\":";
    deep_object += "{}";
    for (std::size_t i = 0; i < levels; ++i) deep_object += "}";
    json page = parse_json("[{\"id\":\"1\",\"reblog\":" + deep_object + "},{\"id\":\"2\"}," +
                           nested_arrays(levels) + ",\"end\"]");
    ASSERT_TRUE(page.is_array());
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[0]["id"], "1");
    EXPECT_EQ(page[1]["id"], "2");
    EXPECT_EQ(page[3], "end");
    // The page is one level, each post another: the post at the limit keeps
    // its other members and has no boost at all (absent, not null).
    std::size_t chain = 0;
    const json* at = &page[0];
    while (at->contains("reblog")) {
      at = &(*at)["reblog"];
      ++chain;
    }
    EXPECT_EQ(chain, kMaxJsonDepth - 2);
    EXPECT_TRUE(at->is_object());
    EXPECT_EQ(depth_of(page[2]), kMaxJsonDepth - 1);
    // Copies and dumps walk the tree recursively: they now finish.
    json copy = page;
    EXPECT_EQ(copy.dump().size(), page.dump().size());
  });
}

TEST(ParseJson, DepthUpToTheLimitIsKept) {
  json kept = parse_json(nested_arrays(kMaxJsonDepth));
  EXPECT_EQ(depth_of(kept), kMaxJsonDepth);
  json cut = parse_json("[" + nested_arrays(kMaxJsonDepth) + ",2]");
  ASSERT_TRUE(cut.is_array());
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(depth_of(cut[0]), kMaxJsonDepth - 1);
  EXPECT_EQ(cut[1], 2);
}

TEST(ParseJson, NumbersBeyondADoubleReadAsNullAndTheRestStays) {
  struct Case {
    std::string text;
    json expected;
  } cases[] = {
      {R"({"a":1e999,"b":2})", json{{"a", nullptr}, {"b", 2}}},
      {R"([-1E+400,"1e999",3.5])", json::array({nullptr, "1e999", 3.5})},
      {"[" + std::string(400, '9') + ",1]", json::array({nullptr, 1})},
      // Small ones stay: a tiny number is zero, a big but finite one a double.
      {R"([1e-999,1e300,18446744073709551616])", json::array({0.0, 1e300, 18446744073709551616.0})},
      {R"({"s":"a \"quoted\" 1e999 [[["})", json{{"s", "a \"quoted\" 1e999 [[["}}},
  };
  for (const auto& c : cases) {
    json value;
    ASSERT_NO_THROW(value = parse_json(c.text)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

TEST(ParseJson, EveryFailureIsOurOwnError) {
  for (const std::string& text : std::vector<std::string>{"{", "[1,]", "1e999x", "nul",
                                                          "[" + nested_arrays(kMaxJsonDepth + 5) + ",]"}) {
    EXPECT_THROW(parse_json(text), InvalidResponse) << text;
    EXPECT_FALSE(try_parse_json(text)) << text;
  }
  EXPECT_EQ(try_parse_json("[1e999]"), json::array({nullptr}));
}

TEST(JsonCount, CountsBeyondSixtyFourBitsAreClamped) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    json value;
    std::int64_t expected;
  } cases[] = {
      {json(42), 42},
      {json(-7), -7},
      {json(18446744073709551615ull), max},
      {json(9223372036854775807ull), max},
      {json(1e30), max},
      {json(-1e30), min},
      {json(9.2233720368547758e18), max},
      {json(12.9), 12},
      {json(std::nan("")), 0},
      {json("12"), -1},
      {json(nullptr), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(json_count(c.value, -1), c.expected) << c.value.dump();
  EXPECT_EQ(json_int(json{{"n", 1e300}}, "n"), max);
  EXPECT_EQ(clamp_to_int64(-std::numeric_limits<double>::infinity()), min);
}

}  // namespace
}  // namespace quelto
