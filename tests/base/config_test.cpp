/*
 * Tests the Config preference store. Each test opens a Config in a fresh TempHome by a name such
 * as "Quelto/account0", which maps to a config.json under the config folder. It then checks the
 * file on disk, what is printed to standard output, and what reaches the credential store. As
 * these tests use it, the second constructor argument turns saving on each change on or off, and
 * the third decides whether save_all_at_exit writes the store. Damaged files are kept aside,
 * reported through the damaged-config handler, and their secrets are moved into the credential
 * store.
 */
#include "base/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "app/global_prefs.h"
#include "base/credential_store.h"
#include "support/temp_home.h"

namespace quelto {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempHome;
using test::write_file;

// Captures what the code under test writes on standard output.
class StdoutCapture {
 public:
  // buffer_ is declared before old_, so it is already built when old_'s initializer hands its
  // buffer to std::cout; the old buffer is saved to be put back later.
  StdoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  // std::cout must get its old buffer back before buffer_ is destroyed, or later output would go
  // to a dead stream buffer.
  ~StdoutCapture() { std::cout.rdbuf(old_); }
  std::string text() const { return buffer_.str(); }

 private:
  std::stringstream buffer_;
  std::streambuf* old_;
};

// The written file is compared byte for byte with the expected file in the test data, so key
// order, number forms and how non-ASCII text is written are all fixed by that file.
TEST(Config, FreshHomeWritesTheExactFileForm) {
  TempHome home;
  Config prefs("Quelto", true);
  prefs.set("display_name", "Jos\u00e9 \U0001F600");
  prefs.set("count", 40);
  prefs.set("reversed", false);
  prefs.set("media_volume", 0.5);
  prefs.set("filters", ojson::object());
  // view returns a Config onto the nested "filters" map, and setting through it changes the parent
  // store's file.
  prefs.view("filters").set("home", ojson{{"text", "caf\u00e9"}});
  prefs.set("user_timelines", ojson::array({"alice", ojson{{"username", "bob"}, {"filter", "media"}}}));
  prefs.set("empty_list", ojson::array());
  prefs.set("empty_map", ojson::object());
  prefs.set("nothing", nullptr);

  fs::path file = home.config_folder() / "config.json";
  EXPECT_EQ(prefs.config_file(), file);
  EXPECT_EQ(read_file(file), read_file(fs::path(QUELTO_TEST_DATA_DIR) / "app/expected_config.json"));

  Config again("Quelto", true);
  EXPECT_EQ(again.get<std::string>("display_name", ""), "Jos\u00e9 \U0001F600");
  EXPECT_EQ(again.view("filters").view("home").get<std::string>("text", ""), "caf\u00e9");
  // Keys keep the order in which they were first set: display_name was set first and nothing last.
  EXPECT_EQ(again.keys().front(), "display_name");
  EXPECT_EQ(again.keys().back(), "nothing");
}

// A change made through set or through a view of a map is written at once, but edit holds its
// change in memory until some later save writes it.
TEST(Config, MapsSaveAtOnceListsWaitForTheNextSave) {
  TempHome home;
  Config prefs("Quelto/account0", true);
  prefs.set("aliases", ojson::object());
  prefs.set("user_timelines", ojson::array());
  fs::path file = home.config_folder() / "account0" / "config.json";

  Config aliases = prefs.view("aliases");
  aliases.set("1234", "Bob");
  EXPECT_EQ(ojson::parse(read_file(file))["aliases"]["1234"], "Bob");

  prefs.edit("user_timelines", [](ojson& list) { list.push_back("alice"); });
  EXPECT_TRUE(ojson::parse(read_file(file))["user_timelines"].empty()) << "a list change waits";
  EXPECT_EQ(prefs.at("user_timelines").size(), 1u) << "but is held in memory";

  // Any set that saves also writes the list change that edit was holding.
  prefs.set("footer", "");
  EXPECT_EQ(ojson::parse(read_file(file))["user_timelines"], ojson::array({"alice"}));

  // Erasing through a view is written at once, like setting through it.
  aliases.erase("1234");
  EXPECT_FALSE(ojson::parse(read_file(file))["aliases"].contains("1234"));
}

// at, erase and view throw ConfigKeyError for a missing key, while get with a default never
// throws.
TEST(Config, MissingKeysAreErrorsUnlessAskedWithADefault) {
  TempHome home;
  Config prefs("Quelto", true);
  EXPECT_THROW(prefs.at("nope"), ConfigKeyError);
  EXPECT_THROW(prefs.erase("nope"), ConfigKeyError);
  EXPECT_THROW(prefs.view("nope"), ConfigKeyError);
  EXPECT_FALSE(prefs.contains("nope"));
  EXPECT_EQ(prefs.get<int>("nope", 7), 7);
  prefs.set("count", "not a number");
  EXPECT_EQ(prefs.get<int>("count", 40), 40) << "a mistyped value reads as the default";
  // A value of the wrong type is not a damaged file, so nothing is kept aside.
  EXPECT_FALSE(fs::exists(home.config_folder() / "config.json.damaged"));
}

// A hand-edited number beyond its type, or a value of another type, reads
// as the default and is reported; one that fits is read.
TEST(Config, NumbersOutOfRangeReadAsTheDefaultAndAreReported) {
  TempHome home;
  Config prefs("Quelto", true);
  // Each case gives a stored value and what get reads for int, long long and double with a default
  // of 5. For example, 4294967296 does not fit an int but fits a long long. 9.3e18 is above the
  // long long maximum of 9223372036854775807, so it reads as 5. 12.7 is cut down to 12 for integer
  // types. true, "7" and null are not numbers for any type.
  struct Case {
    ojson stored;
    long long as_int, as_long_long;
    double as_double;
  } cases[] = {
      {1e300, 5, 5, 1e300},
      {-1e300, 5, 5, -1e300},
      {4294967296LL, 5, 4294967296LL, 4294967296.0},
      {9223372036854775807LL, 5, 9223372036854775807LL, 9223372036854775807.0},
      {18446744073709551615ULL, 5, 5, 18446744073709551615.0},
      {9.3e18, 5, 5, 9.3e18},
      {-2147483648LL, -2147483648LL, -2147483648LL, -2147483648.0},
      {12.7, 12, 12, 12.7},
      {true, 5, 5, 5},
      {"7", 5, 5, 5},
      {nullptr, 5, 5, 5},
  };
  for (const auto& c : cases) {
    prefs.set("volume", c.stored);
    // The output of all three reads is captured together, so one report from any of them is enough
    // to match.
    testing::internal::CaptureStdout();
    EXPECT_EQ(prefs.get<int>("volume", 5), c.as_int) << c.stored.dump();
    EXPECT_EQ(prefs.get<long long>("volume", 5), c.as_long_long) << c.stored.dump();
    EXPECT_EQ(prefs.get<double>("volume", 5), c.as_double) << c.stored.dump();
    std::string said = testing::internal::GetCapturedStdout();
    // A case counts as fully read only when no type fell back to 5, and only such a case must
    // print no "not usable" report.
    const bool all_read = c.as_int != 5 && c.as_long_long != 5 && c.as_double != 5;
    EXPECT_EQ(said.find("Preference volume of Quelto is not usable") != std::string::npos, !all_read)
        << c.stored.dump() << ": " << said;
  }
  prefs.set("volume", 1e300);
  // 1e300 is far beyond the range of float, so the default comes back.
  EXPECT_EQ(prefs.get<float>("volume", 2.5f), 2.5f);
  EXPECT_EQ(prefs.get<unsigned>("volume", 3u), 3u);
  prefs.set("volume", -1);
  // A negative number does not fit unsigned and reads as the default rather than wrapping around.
  EXPECT_EQ(prefs.get<unsigned>("volume", 3u), 3u);
}

TEST(Config, WithoutAutosaveNothingIsWrittenUntilSave) {
  TempHome home;
  // With saving on each change turned off, the file appears only on an explicit save.
  Config prefs("Quelto", false);
  prefs.set("count", 10);
  fs::path file = home.config_folder() / "config.json";
  EXPECT_FALSE(fs::exists(file));
  prefs.save();
  EXPECT_EQ(ojson::parse(read_file(file))["count"], 10);
}

// Each write is flushed to the disk: a setting given the value it has,
// defaults that are all there already, or a secret (which lives in the
// credential store) leave the file as it is. The file is taken away to
// show whether it was written again.
TEST(Config, AChangeThatChangesNothingWritesNothing) {
  // Each case writes the same file, opens a store on it and then deletes the file. After the
  // change, the file exists again only if the store wrote it.
  TempHome home;
  const fs::path file = home.config_folder() / "account0" / "config.json";
  struct Case {
    const char* what;
    std::function<void(Config&)> change;
    bool writes;
  };
  // A value is compared by type as well as content, so the text "40" replaces the number 40 and is
  // written.
  const std::vector<Case> cases = {
      {"the same text", [](Config& c) { c.set("name", "anna"); }, false},
      {"the same map",
       [](Config& c) {
         c.set("filters", ojson{{"home", {{"text", "x"}}}});
       },
       false},
      {"defaults all present",
       [](Config& c) {
         // assign_defaults only adds keys that are missing; both keys here are present, so no
         // change is saved.
         c.assign_defaults({{"name", "other"}, {"count", 1}});
       },
       false},
      {"a secret", [](Config& c) { c.set("access_token", "token"); }, false},
      {"another text", [](Config& c) { c.set("name", "berit"); }, true},
      {"a new key", [](Config& c) { c.set("other", 1); }, true},
      {"a number for a text", [](Config& c) { c.set("count", "40"); }, true},
      {"a missing default",
       [](Config& c) {
         c.assign_defaults({{"name", "x"}, {"fresh", true}});
       },
       true},
  };
  for (const auto& c : cases) {
    write_file(file, R"({"name": "anna", "count": 40, "filters": {"home": {"text": "x"}}})");
    Config prefs("Quelto/account0", true);
    fs::remove(file);
    c.change(prefs);
    EXPECT_EQ(fs::exists(file), c.writes) << c.what;
  }
}

// With no file on disk yet, the first save-triggering call writes the file even though the empty
// defaults change nothing.
TEST(Config, AFreshStoreIsWrittenByItsFirstSettingEvenWhenItChangesNothing) {
  TempHome home;
  Config prefs("Quelto", true);
  prefs.assign_defaults({});
  EXPECT_TRUE(fs::exists(home.config_folder() / "config.json"));
}

TEST(Config, SaveAtExitWritesOpenStores) {
  TempHome home;
  fs::path file = home.config_folder() / "account1" / "config.json";
  {
    // probe and kept share one file: probe has both saving modes off, so its x stays in memory,
    // while kept's held list edit is written by save_all_at_exit.
    Config probe("Quelto/account1", false, false);
    probe.set("x", 1);
    Config kept("Quelto/account1", true, true);
    kept.edit("list", [](ojson& list) { list = ojson::array({1, 2}); });
    Config::save_all_at_exit();
  }
  ojson written = ojson::parse(read_file(file));
  EXPECT_EQ(written["list"], ojson::array({1, 2}));
  // kept's write at exit does not carry probe's unsaved x into the file.
  EXPECT_FALSE(written.contains("x")) << "a store without save at exit is not written";
}

TEST(Config, DamagedFileIsReportedOnceKeptAsideAndReplaced) {
  TempHome home;
  fs::path file = home.config_folder() / "config.json";
  write_file(file, "{ this is not json");
  StdoutCapture out;
  Config prefs("Quelto", true);
  // A file that cannot be read gives an empty store rather than an error.
  EXPECT_EQ(prefs.size(), 0u);
  std::string said = out.text();
  // rfind from position 0 checks that the report starts the output; the find from position 1
  // checks that it appears nowhere else.
  EXPECT_EQ(said.rfind("Error loading config: ", 0), 0u) << said;
  EXPECT_EQ(said.find("Error loading config: ", 1), std::string::npos) << "reported once";

  apply_global_defaults(prefs);
  EXPECT_EQ(read_file(fs::path(file.string() + ".damaged")), "{ this is not json");
  ojson written = ojson::parse(read_file(file));
  EXPECT_EQ(written["count"], 40);
  // The two secret defaults go to the credential store, so the file holds one key fewer for each.
  EXPECT_EQ(written.size(), global_pref_defaults().size() - 2) << "every default except the two secrets";
}

// Records what the stores tell of damaged files while it lives.
class DamageRecorder {
 public:
  DamageRecorder() {
    // The handler is called once per damaged file a store finds on opening and records each
    // report.
    set_damaged_config_handler([this](const DamagedConfigFile& damaged) { told.push_back(damaged); });
  }
  // Clearing the handler keeps later stores from calling into a recorder that no longer exists.
  ~DamageRecorder() { set_damaged_config_handler(nullptr); }
  std::vector<DamagedConfigFile> told;
};

TEST(Config, AnEmptyOrCutOffFileIsToldOnceAndKeptAside) {
  // An empty file, blank space, JSON cut off in the middle and bytes that are not JSON must each
  // count as damaged.
  const std::vector<std::string> contents = {"", " \n", "{\n \"count\": 40,\n \"postTem", "\xff\xfe{"};
  for (const auto& content : contents) {
    // A new home for each content makes each run find exactly one damaged file.
    TempHome home;
    DamageRecorder recorder;
    const fs::path file = home.config_folder() / "config.json";
    write_file(file, content);
    StdoutCapture out;
    {
      Config prefs("Quelto", true);
      EXPECT_EQ(prefs.size(), 0u);
    }
    ASSERT_EQ(recorder.told.size(), 1u) << content;
    const auto& damaged = recorder.told[0];
    EXPECT_EQ(damaged.store, "Quelto");
    EXPECT_EQ(damaged.file, file);
    EXPECT_EQ(damaged.kept_as, fs::path(file.string() + ".damaged"));
    EXPECT_FALSE(damaged.reason.empty());
    EXPECT_EQ(read_file(damaged.kept_as), content);
    // Kept aside at once, so the next start does not find it again.
    Config again("Quelto", true);
    // The damaged file was moved aside on the first opening, so the second opening has nothing to
    // report.
    EXPECT_EQ(recorder.told.size(), 1u) << content;
    EXPECT_NE(out.text().find("Error loading config: "), std::string::npos);
  }
}

TEST(Config, ASecondDamagedFileDoesNotReplaceTheFirstKeptCopy) {
  TempHome home;
  DamageRecorder recorder;
  const fs::path file = home.config_folder() / "config.json";
  write_file(file, "{ first");
  StdoutCapture out;
  { Config prefs("Quelto", false, false); }
  write_file(file, "{ second");
  { Config prefs("Quelto", false, false); }
  ASSERT_EQ(recorder.told.size(), 2u);
  // The first kept copy is not overwritten; the second report names its own kept_as path, which
  // holds the second content.
  EXPECT_EQ(read_file(file.string() + ".damaged"), "{ first");
  EXPECT_EQ(read_file(recorder.told[1].kept_as), "{ second");
}

TEST(Config, SecretsInADamagedFileGoToTheCredentialStoreAndLeaveTheKeptCopy) {
  TempHome home;
  DamageRecorder recorder;
  const fs::path file = home.config_folder() / "account0" / "config.json";
  // Cut off inside the second secret.
  const std::string content =
      "{\n \"platform_type\": \"mastodon\",\n \"instance_url\": \"https://example.social\",\n"
      " \"access_token\" : \"tok-\\\"123\",\n \"client_secret\": \"sec-4";
  // The access token is complete and contains an escaped quote, while the client secret is cut off
  // before its closing quote.
  write_file(file, content);
  StdoutCapture out;
  Config prefs("Quelto/account0", true);
  ASSERT_EQ(recorder.told.size(), 1u);
  EXPECT_EQ(recorder.told[0].moved_secrets, std::vector<std::string>{"access_token"});
  // The escape in the file is undone, so the stored token holds a real quote character.
  EXPECT_EQ(secret_lookup("Quelto/account0", "access_token"), "tok-\"123");
  EXPECT_FALSE(secret_lookup("Quelto/account0", "client_secret")) << "a cut-off secret is no secret to keep";
  const std::string kept = read_file(recorder.told[0].kept_as);
  // The kept copy has the token's value blanked and the cut-off secret dropped. The rest of the
  // text stays as it was, and the copy is not readable by others.
  EXPECT_EQ(kept.find("tok-"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("sec-4"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"instance_url\": \"https://example.social\""), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"access_token\" : \"\""), std::string::npos) << kept;
  EXPECT_EQ(fs::status(recorder.told[0].kept_as).permissions() & fs::perms::others_read, fs::perms::none);
  // The token works for the new store as it did before.
  EXPECT_EQ(prefs.get("access_token", ""), "tok-\"123");
}

TEST(Config, ASecretAlreadyInTheCredentialStoreStaysAsItIs) {
  TempHome home;
  DamageRecorder recorder;
  // The credential store already holds a value for this account, so the file's value must not
  // replace it.
  home.secrets().save("Quelto/account0", "access_token", "newer");
  write_file(home.config_folder() / "account0" / "config.json", "{\"access_token\": \"older\", ");
  StdoutCapture out;
  Config prefs("Quelto/account0", true);
  ASSERT_EQ(recorder.told.size(), 1u);
  EXPECT_TRUE(recorder.told[0].moved_secrets.empty());
  EXPECT_EQ(prefs.get("access_token", ""), "newer");
  // The secret's value is blanked in the kept copy even though it was not moved.
  EXPECT_EQ(read_file(recorder.told[0].kept_as), "{\"access_token\": \"\", ");
}

TEST(Config, AFileHoldingAListIsDamagedToo) {
  TempHome home;
  // A top-level list is not the map a store needs, so it is handled like unreadable JSON.
  write_file(home.config_folder() / "config.json", "[1, 2]");
  StdoutCapture out;
  Config prefs("Quelto", true);
  EXPECT_EQ(prefs.size(), 0u);
  EXPECT_NE(out.text().find("Error loading config: "), std::string::npos);
}

TEST(Config, SaveLeavesNoTemporaryFilesBehind) {
  TempHome home;
  Config prefs("Quelto", true);
  // Five saves in a row must leave only config.json in the folder, with no temporary or backup
  // files.
  for (int i = 0; i < 5; ++i) prefs.set("n", i);
  int files = 0;
  for (auto& entry : fs::directory_iterator(home.config_folder())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(Config, GlobalDefaultsKeepFileValuesAndTakeTheOldVolume) {
  TempHome home;
  write_file(home.config_folder() / "config.json", R"({"count": 20, "volume": 0.25, "accounts": 0})");
  Config prefs("Quelto", true);
  // apply_global_defaults keeps values already in the file and copies the old "volume" into
  // media_volume. It raises accounts from 0 to 1 and adds missing keys such as cw_mode after the
  // file's own keys.
  apply_global_defaults(prefs);
  EXPECT_EQ(prefs.get<int>("count", 0), 20);
  EXPECT_DOUBLE_EQ(prefs.get<double>("media_volume", 0), 0.25);
  EXPECT_EQ(prefs.get<int>("accounts", 0), 1) << "raised to 1";
  EXPECT_EQ(prefs.get<std::string>("cw_mode", ""), "hide");
  EXPECT_EQ(prefs.keys().front(), "count") << "file keys keep their place";
  EXPECT_FALSE(prefs.contains("openai_api_key")) << "an empty secret reads as absent";
}

// --- secrets ----------------------------------------------------------------

TEST(ConfigSecrets, LegacyTokenMovesToTheCredentialStore) {
  TempHome home;
  fs::path file = home.config_folder() / "account0" / "config.json";
  // The token is written in the file in the old way, as a plain value.
  write_file(file,
             R"({"platform_type": "mastodon", "access_token": "tok-123", "instance_url": "https://a.b"})");
  Config account("Quelto/account0", true);
  EXPECT_EQ(account.get<std::string>("access_token", ""), "tok-123");
  EXPECT_EQ(home.secrets().lookup("Quelto/account0", "access_token"), "tok-123");
  std::string text = read_file(file);
  // Opening the store moves the token into the credential store and rewrites the file without it
  // at once.
  EXPECT_EQ(text.find("access_token"), std::string::npos) << "rewritten at once";
  EXPECT_EQ(text.find("tok-123"), std::string::npos);
  EXPECT_EQ(ojson::parse(text)["instance_url"], "https://a.b");
}

TEST(ConfigSecrets, AssigningASecretNeverWritesItToTheFile) {
  TempHome home;
  Config prefs("Quelto", true);
  prefs.set("openai_api_key", "sk-secret");
  prefs.set("ai_service", "openai");
  std::string text = read_file(home.config_folder() / "config.json");
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  EXPECT_EQ(text.find("openai_api_key"), std::string::npos);
  EXPECT_TRUE(prefs.contains("openai_api_key"));
  // Setting a secret to empty text removes it from the credential store as well as from the
  // store's keys.
  prefs.set("openai_api_key", "");
  EXPECT_FALSE(prefs.contains("openai_api_key")) << "an empty text removes the entry";
  EXPECT_EQ(home.secrets().size(), 0u);
}

TEST(ConfigSecrets, KeyInsideANestedMapIsAPlainValue) {
  TempHome home;
  Config prefs("Quelto", true);
  prefs.set("extra", ojson::object());
  // Only top-level keys are treated as secrets; inside a nested map the same name is a plain value
  // written to the file.
  prefs.view("extra").set("access_token", "plain");
  EXPECT_EQ(home.secrets().size(), 0u);
}

// A credential store that never answers, like a desktop without a keyring.
class DeadStore : public CredentialStore {
 public:
  // Every method throws CredentialStoreError, so every credential call fails.
  std::optional<std::string> lookup(const std::string&, const std::string&) override { fail(); }
  void save(const std::string&, const std::string&, const std::string&) override { fail(); }
  void remove(const std::string&, const std::string&) override { fail(); }
  void rename_store(const std::string&, const std::string&) override { fail(); }
  void remove_store(const std::string&) override { fail(); }

 private:
  // [[noreturn]] lets lookup, which must return a value, end by calling fail without a return
  // statement.
  [[noreturn]] static void fail() { throw CredentialStoreError("no keyring"); }
};

TEST(ConfigSecrets, WithoutAKeyringSecretsStayInMemoryAndOutOfFiles) {
  TempHome home;
  // Config calls this store for every secret from here on.
  set_credential_store(std::make_shared<DeadStore>());
  fs::path file = home.config_folder() / "account3" / "config.json";
  write_file(file, R"({"access_token": "legacy-tok", "instance_url": "https://a.b"})");
  {
    Config account("Quelto/account3", true);
    // The move of the old token fails, so it stays readable in memory for this run and is left in
    // the file.
    EXPECT_EQ(account.get<std::string>("access_token", ""), "legacy-tok") << "readable for this run";
    // With no working credential store, a new secret is held only in memory and is never written
    // to the file.
    account.set("client_secret", "fresh-secret");
    EXPECT_EQ(account.get<std::string>("client_secret", ""), "fresh-secret");
  }
  std::string text = read_file(file);
  EXPECT_NE(text.find("legacy-tok"), std::string::npos) << "not moved, so not dropped";
  EXPECT_EQ(text.find("fresh-secret"), std::string::npos) << "a new secret never reaches a file";
}

TEST(CredentialStore, MemoryStoreRenamesAndRemovesWholeStores) {
  MemoryCredentialStore store;
  store.save("Quelto/account2", "access_token", "a");
  store.save("Quelto/account2", "client_secret", "b");
  store.save("Quelto/account1", "access_token", "old");
  // rename_store moves every entry of one store name to the other and replaces entries already
  // there, so "old" is gone.
  store.rename_store("Quelto/account2", "Quelto/account1");
  EXPECT_EQ(store.lookup("Quelto/account1", "access_token"), "a");
  EXPECT_EQ(store.lookup("Quelto/account1", "client_secret"), "b");
  EXPECT_FALSE(store.lookup("Quelto/account2", "access_token"));
  // remove_store deletes every entry under that name, which empties the whole store here.
  store.remove_store("Quelto/account1");
  EXPECT_EQ(store.size(), 0u);
}

}  // namespace
}  // namespace quelto
