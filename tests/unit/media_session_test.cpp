/*
 * Tests the media session logic without a bus: the JSON of a payload, the reading of a player's
 * metadata and status, which bus names count as players, which action words map to player methods,
 * the choice of the current player, and the watcher's poll. The fake sources log each call or
 * collect each emitted payload, so a test can check the order in which the watcher calls them and
 * which payloads it sends. Each table case builds a fresh CurrentPlayerChoice, ShownPlayer and
 * MediaWatcher, while the polls inside one case share them, so a poll's expectation can depend on
 * the polls before it.
 */
#include "core/media_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using vb::MediaEventPayload;
using vb::PlayerAnswer;
using vb::PlayerMetadata;
using vb::PlayerSeen;

// ---- payload ---------------------------------------------------------------------------

struct PayloadCase {
  // Brace-built in member order (has, title, artist, playing), as each case's expected JSON shows;
  // an empty brace gives the default payload.
  MediaEventPayload payload;
  std::string json;
};

TEST(MediaPayload, CompactInMemberOrderWithOnlyRequiredEscapes) {
  const std::vector<PayloadCase> cases = {
      {{}, R"({"has":false,"title":"","artist":"","playing":false})"},
      {{true, "Song", "Band", true},
       R"({"has":true,"title":"Song","artist":"Band","playing":true})"},
      {{true, "Paused", "", false}, R"({"has":true,"title":"Paused","artist":"","playing":false})"},
      {{true, "a\"b\\c/d", "x\ty\nz\x01\x1f", true},
       R"({"has":true,"title":"a\"b\\c/d","artist":"x\ty\nz\u0001\u001f","playing":true})"},
      {{true, "Утро – 朝 🎵", "\b\f\r", false},
       "{\"has\":true,\"title\":\"Утро – 朝 🎵\",\"artist\":\"\\b\\f\\r\",\"playing\":false}"},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::media_payload_json(c.payload), c.json);
}

// ---- reading of the current player -----------------------------------------------------

struct ReadingCase {
  const char* what;
  // std::nullopt stands for metadata that could not be read.
  std::optional<PlayerMetadata> metadata;
  bool playing;
  MediaEventPayload expected;
};

// The cases expect artists joined with ", " (empty entries included, so " Ann " and "" give " Ann
// , "), texts untrimmed, has true only for a non-empty title while the artist is kept, and each
// ill-formed UTF-8 piece (a lone 0xFF, a lone lead byte, a cut three-byte sequence) replaced by
// one U+FFFD; unreadable metadata while paused equals the default payload.
TEST(MediaReading, FromMetadataAndStatus) {
  const std::vector<ReadingCase> cases = {
      {"artists joined",
       PlayerMetadata{"Song", {"Ann", "Bob", "Cy"}},
       true,
       {true, "Song", "Ann, Bob, Cy", true}},
      {"one artist", PlayerMetadata{"Song", {"Ann"}}, false, {true, "Song", "Ann", false}},
      {"no artist", PlayerMetadata{"Song", {}}, true, {true, "Song", "", true}},
      {"empty title, artist kept", PlayerMetadata{"", {"Ann"}}, true, {false, "", "Ann", true}},
      {"metadata unreadable", std::nullopt, true, {false, "", "", true}},
      {"metadata unreadable, paused", std::nullopt, false, {}},
      {"texts as they are",
       PlayerMetadata{"  Song \n", {" Ann ", ""}},
       true,
       {true, "  Song \n", " Ann , ", true}},
      {"ill-formed UTF-8",
       PlayerMetadata{"A\xff"
                      "B",
                      {"\xc3", "\xe2\x82"}},
       true,
       {true,
        "A\xEF\xBF\xBD"
        "B",
        "\xEF\xBF\xBD, \xEF\xBF\xBD", true}},
  };
  for (const auto& c : cases) {
    // The label tells which case failed, since all cases run in one test.
    EXPECT_EQ(vb::media_reading(c.metadata, c.playing), c.expected) << c.what;
  }
}

// ---- names and actions -----------------------------------------------------------------

TEST(MediaPlayerName, MprisNamesButPlayerctld) {
  // True is expected only for the MPRIS prefix followed by a non-empty rest other than playerctld;
  // the bare prefix, the prefix ending in its dot, another MediaPlayer number, unique connection
  // names and other services are all refused.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"org.mpris.MediaPlayer2.mpv", true},
      {"org.mpris.MediaPlayer2.vlc.instance4242", true},
      {"org.mpris.MediaPlayer2.playerctld", false},
      {"org.mpris.MediaPlayer2.", false},
      {"org.mpris.MediaPlayer2", false},
      {"org.mpris.MediaPlayer3.mpv", false},
      {":1.42", false},
      {"org.freedesktop.DBus", false},
  };
  for (const auto& [name, player] : cases)
    EXPECT_EQ(vb::is_media_player_name(name), player) << name;
}

TEST(MediaAction, ExactNamesOnly) {
  // Only the three lowercase words map to methods; other case, surrounding spaces, other words and
  // the empty string give std::nullopt. The last entry is built with an explicit length so its
  // trailing NUL stays in the string.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {"prev", "Previous"},    {"toggle", "PlayPause"},
      {"next", "Next"},        {"Next", std::nullopt},
      {"PREV", std::nullopt},  {"stop", std::nullopt},
      {"", std::nullopt},      {" next", std::nullopt},
      {"next ", std::nullopt}, {std::string("next\0", 5), std::nullopt},
  };
  for (const auto& [action, method] : cases) {
    EXPECT_EQ(vb::media_action_method(action), method) << action;
  }
}

// ---- the current player ----------------------------------------------------------------

// One poll: the players on the bus, and the owner expected to be current ("" for none).
struct Poll {
  // Players in the order the bus listed them, not sorted, so the choice's name order must come
  // from the choice itself.
  std::vector<PlayerSeen> players;
  std::string current;
};

struct ChoiceCase {
  const char* what;
  std::vector<Poll> polls;
};

// Builds a player under the MPRIS prefix; owner is its connection name and the third value whether
// it plays.
PlayerSeen P(const char* name, const char* owner, bool playing) {
  return {std::string("org.mpris.MediaPlayer2.") + name, owner, playing};
}

// The cases expect: a playing player beats paused ones; of those playing, the one that started
// last wins, and pausing then resuming counts as a new start; on a tie the current player stays if
// it is among them, otherwise the first in name order wins; when none plays, the current one stays
// while it is on the bus. Traced: mpv plays alone (:1.3), vlc then starts (:1.2 wins), and while
// both keep playing vlc stays current. A name owned by another connection counts as a new player,
// and two names of one connection count once.
TEST(CurrentPlayerChoice, FollowsTheRules) {
  const std::vector<ChoiceCase> cases = {
      {"no player", {{{}, ""}, {{}, ""}}},
      {"one paused player", {{{P("mpv", ":1.5", false)}, ":1.5"}}},
      {"none plays: first in name order",
       {{{P("vlc", ":1.2", false), P("audacious", ":1.9", false)}, ":1.9"}}},
      {"the playing one wins", {{{P("audacious", ":1.9", false), P("vlc", ":1.2", true)}, ":1.2"}}},
      {"several already playing at the first poll: name order",
       {{{P("vlc", ":1.2", true), P("mpv", ":1.3", true)}, ":1.3"}}},
      {"the one that started playing last wins",
       {{{P("mpv", ":1.3", true), P("vlc", ":1.2", false)}, ":1.3"},
        {{P("mpv", ":1.3", true), P("vlc", ":1.2", true)}, ":1.2"},
        {{P("mpv", ":1.3", true), P("vlc", ":1.2", true)}, ":1.2"}}},
      {"pausing and resuming is a new start",
       {{{P("mpv", ":1.3", true), P("vlc", ":1.2", false)}, ":1.3"},
        {{P("mpv", ":1.3", true), P("vlc", ":1.2", true)}, ":1.2"},
        {{P("mpv", ":1.3", false), P("vlc", ":1.2", true)}, ":1.2"},
        {{P("mpv", ":1.3", true), P("vlc", ":1.2", true)}, ":1.3"}}},
      {"a tie keeps the current player",
       {{{P("vlc", ":1.2", false), P("mpv", ":1.3", false)}, ":1.3"},
        {{P("vlc", ":1.2", false), P("mpv", ":1.3", false), P("amp", ":1.4", false)}, ":1.3"},
        {{P("vlc", ":1.2", true), P("mpv", ":1.3", true), P("amp", ":1.4", false)}, ":1.3"}}},
      {"a tie without the current one: name order",
       {{{P("mpv", ":1.3", false), P("vlc", ":1.2", false), P("amp", ":1.4", false)}, ":1.4"},
        {{P("mpv", ":1.3", true), P("vlc", ":1.2", true), P("amp", ":1.4", false)}, ":1.3"}}},
      {"when all pause, the last current one stays",
       {{{P("amp", ":1.4", false), P("vlc", ":1.2", true)}, ":1.2"},
        {{P("amp", ":1.4", false), P("vlc", ":1.2", false)}, ":1.2"},
        {{P("amp", ":1.4", false), P("vlc", ":1.2", false)}, ":1.2"}}},
      {"the current one leaves the bus: first in name order",
       {{{P("amp", ":1.4", false), P("vlc", ":1.2", true)}, ":1.2"},
        {{P("amp", ":1.4", false), P("vlc", ":1.2", false)}, ":1.2"},
        {{P("amp", ":1.4", false), P("zz", ":1.7", false)}, ":1.4"}}},
      {"a name taken over by another connection is another player",
       {{{P("amp", ":1.4", false), P("mpv", ":1.2", false)}, ":1.4"},
        {{P("mpv", ":1.2", true), P("amp", ":1.4", false)}, ":1.2"},
        {{P("mpv", ":1.8", false), P("amp", ":1.4", false)}, ":1.4"}}},
      {"all players gone",
       {{{P("mpv", ":1.2", true)}, ":1.2"}, {{}, ""}, {{P("mpv", ":1.2", false)}, ":1.2"}}},
      {"two names of one connection count once, started-playing time shared",
       {{{P("vlc", ":1.2", true), P("mpv", ":1.3", false)}, ":1.2"},
        {{P("vlc", ":1.2", true), P("vlc.instance42", ":1.2", true), P("mpv", ":1.3", true)},
         ":1.3"}}},
      {"playerctld and other names are not players",
       {{{{"org.mpris.MediaPlayer2.playerctld", ":1.1", true},
          P("mpv", ":1.3", false),
          {"org.freedesktop.Notifications", ":1.6", true}},
         ":1.3"},
        {{{"org.mpris.MediaPlayer2.playerctld", ":1.1", true}}, ""}}},
  };
  for (const auto& c : cases) {
    // One choice per case, kept across that case's polls, since it remembers the current player
    // and the start times.
    vb::CurrentPlayerChoice choice;
    for (std::size_t i = 0; i < c.polls.size(); ++i) {
      const auto chosen = choice.choose(c.polls[i].players);
      // No chosen player compares as "", the value a poll's current field uses for none.
      EXPECT_EQ(chosen ? chosen->owner : "", c.polls[i].current) << c.what << ", poll " << i + 1;
    }
  }
}

// With two names on one connection, the chosen entry carries the name first in name order, not the
// first listed.
TEST(CurrentPlayerChoice, OfTwoNamesOfOneConnectionTheFirstInNameOrder) {
  vb::CurrentPlayerChoice choice;
  const auto chosen = choice.choose({P("vlc.instance42", ":1.2", true), P("vlc", ":1.2", true)});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->name, "org.mpris.MediaPlayer2.vlc");
  EXPECT_TRUE(chosen->playing);
}

// ---- the watcher's poll ----------------------------------------------------------------

struct Step {
  std::optional<std::vector<PlayerSeen>> players;  // nothing: the bus cannot be reached
  std::optional<PlayerMetadata> metadata;          // of whichever player is asked
  std::optional<std::string> sent;                 // the event expected, if any
  std::string shown;                               // the shown player after the poll
};

// Hands back the same step for every call and logs each call as text, so a test can compare the
// exact order of calls in one poll.
class FakeSource : public vb::MediaSource {
 public:
  Step step;
  std::vector<std::string> log;

  void sleep_poll() override { log.push_back("sleep"); }
  std::optional<std::vector<PlayerSeen>> players() override {
    log.push_back("players");
    return step.players;
  }
  vb::MetadataAnswer metadata(const std::string& owner) override {
    log.push_back("metadata " + owner);
    // A step without metadata reads as a failed answer with empty metadata.
    if (!step.metadata) return {vb::PlayerAnswer::failed, {}};
    return {vb::PlayerAnswer::given, *step.metadata};
  }
  void emit_media(std::string payload) override { log.push_back("emit " + payload); }
};

// Each poll is expected to sleep first, then list players, then ask for metadata only when some
// player is on the bus, then emit only when the payload differs from the last one. Traced: poll 1
// finds no player and sends nothing, since its payload equals the default; poll 2 cannot reach the
// bus and also sends nothing; poll 4 repeats poll 3's reading and sends nothing; poll 8 loses the
// player and sends the empty payload once.
TEST(MediaWatcher, SleepsFirstAndSendsOnlyChanges) {
  const std::string none = R"({"has":false,"title":"","artist":"","playing":false})";
  const std::string song = R"({"has":true,"title":"Song","artist":"Ann, Bob","playing":true})";
  const std::string paused = R"({"has":true,"title":"Song","artist":"Ann, Bob","playing":false})";
  const std::string other = R"({"has":true,"title":"Song","artist":"Cy","playing":false})";
  const std::string untitled = R"({"has":false,"title":"","artist":"Cy","playing":false})";
  const std::vector<Step> steps = {
      {std::vector<PlayerSeen>{}, std::nullopt, std::nullopt, ""},  // nothing to report
      {std::nullopt, std::nullopt, std::nullopt, ""},               // no bus: nothing at all
      {std::vector{P("mpv", ":1.3", true)}, PlayerMetadata{"Song", {"Ann", "Bob"}}, song, ":1.3"},
      {std::vector{P("mpv", ":1.3", true)}, PlayerMetadata{"Song", {"Ann", "Bob"}}, std::nullopt,
       ":1.3"},
      {std::vector{P("mpv", ":1.3", false)}, PlayerMetadata{"Song", {"Ann", "Bob"}}, paused,
       ":1.3"},
      {std::vector{P("mpv", ":1.3", false)}, PlayerMetadata{"Song", {"Cy"}}, other, ":1.3"},
      {std::vector{P("mpv", ":1.3", false)}, PlayerMetadata{"", {"Cy"}}, untitled, ":1.3"},
      {std::vector<PlayerSeen>{}, std::nullopt, none, ""},
      {std::vector<PlayerSeen>{}, std::nullopt, std::nullopt, ""},
  };
  vb::ShownPlayer shown;
  vb::MediaWatcher watcher(shown);
  FakeSource source;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    source.step = steps[i];
    // Cleared so each poll's log is compared alone.
    source.log.clear();
    watcher.poll(source);
    std::vector<std::string> expected = {"sleep", "players"};
    const auto& players = steps[i].players;
    // Each step lists at most one player, so the front one is the one whose metadata is asked for.
    if (players && !players->empty()) expected.push_back("metadata " + players->front().owner);
    if (steps[i].sent) expected.push_back("emit " + *steps[i].sent);
    EXPECT_EQ(source.log, expected) << "poll " << i + 1;
    EXPECT_EQ(shown.get(), steps[i].shown) << "poll " << i + 1;
  }
}

// vlc plays and is listed second, so the third call must ask for vlc's metadata and not amp's.
TEST(MediaWatcher, MetadataOfTheCurrentPlayerOnly) {
  vb::ShownPlayer shown;
  vb::MediaWatcher watcher(shown);
  FakeSource source;
  source.step = {std::vector{P("amp", ":1.4", false), P("vlc", ":1.2", true)},
                 PlayerMetadata{"Song", {}}, std::nullopt, ""};
  watcher.poll(source);
  EXPECT_EQ(source.log[2], "metadata :1.2");
  // state() gives the watcher's last reading even though this test does not check what was
  // emitted.
  EXPECT_EQ(watcher.state(), (MediaEventPayload{true, "Song", "", true}));
  EXPECT_EQ(shown.get(), ":1.2");
}

// ---- players that fail or answer late ----------------------------------------------------

// One poll of one player: how it answered for its status and for its item, and the event
// expected ("" for none).
struct AnswerStep {
  PlayerAnswer status;
  bool playing;
  PlayerAnswer metadata_answer;
  PlayerMetadata metadata;
  std::string sent;
};

// Hands back whatever the test set last and collects emitted payloads; sleeping does nothing, so
// polls run at once.
class AnswerSource : public vb::MediaSource {
 public:
  std::vector<PlayerSeen> players_now;
  vb::MetadataAnswer metadata_now;
  std::vector<std::string> sent;

  void sleep_poll() override {}
  std::optional<std::vector<PlayerSeen>> players() override { return players_now; }
  vb::MetadataAnswer metadata(const std::string&) override { return metadata_now; }
  void emit_media(std::string payload) override { sent.push_back(std::move(payload)); }
};

struct AnswerCase {
  const char* what;
  std::vector<AnswerStep> steps;
};

// The cases expect: a failed status reads as not playing and a failed item as no title or artist;
// a late answer keeps that player's last reading, the newest one and not an older one; late from
// the first poll reads as not playing or as no title; late after an error keeps the error's
// reading. Traced for a status late every other poll: poll 1 sends playing, poll 2 is late with
// playing false yet keeps poll 1's reading, so nothing is sent.
TEST(MediaWatcher, ErrorsReadAsNotPlayingAndLateAnswersKeepTheLastReading) {
  using enum PlayerAnswer;
  const PlayerMetadata song{"Song", {"Ann"}};
  const PlayerMetadata other{"Other", {"Bo"}};
  const std::string playing = R"({"has":true,"title":"Song","artist":"Ann","playing":true})";
  const std::string paused = R"({"has":true,"title":"Song","artist":"Ann","playing":false})";
  const std::string none = R"({"has":false,"title":"","artist":"","playing":false})";
  const std::string untitled_playing = R"({"has":false,"title":"","artist":"","playing":true})";
  const std::string other_playing = R"({"has":true,"title":"Other","artist":"Bo","playing":true})";
  const std::vector<AnswerCase> cases = {
      {"a status that always fails: shown, not playing",
       {{failed, true, given, song, paused}, {failed, true, given, song, ""}}},
      {"a status that fails every other poll: the title stays, playing follows the answers",
       {{given, true, given, song, playing},
        {failed, true, given, song, paused},
        {given, true, given, song, playing},
        {failed, false, given, song, paused}}},
      {"a status late every other poll: nothing changes",
       {{given, true, given, song, playing},
        {late, false, given, song, ""},
        {given, true, given, song, ""},
        {late, false, given, song, ""}}},
      {"a status late from the first poll: not playing until it answers",
       {{late, true, given, song, paused}, {given, true, given, song, playing}}},
      {"a late status after an error stays not playing",
       {{given, true, given, song, playing},
        {failed, true, given, song, paused},
        {late, true, given, song, ""}}},
      {"an item late every other poll: the title stays",
       {{given, true, given, song, playing},
        {given, true, late, {}, ""},
        {given, true, given, song, ""},
        {late, false, late, {}, ""}}},
      {"an item late from the first poll: no title until it answers",
       {{given, true, late, {}, untitled_playing}, {given, true, given, song, playing}}},
      {"an item that fails empties the title; a late one after it keeps it empty",
       {{given, true, given, song, playing},
        {given, true, failed, {}, untitled_playing},
        {given, true, late, {}, ""},
        {given, true, given, other, other_playing}}},
      {"a late answer gives the last reading, not an older one",
       {{given, true, given, song, playing},
        {given, true, given, other, other_playing},
        {late, false, late, {}, ""}}},
      {"a player that answers with errors only",
       {{failed, false, failed, {}, ""}, {failed, false, failed, {}, ""}}},
      {"paused, then late: still paused",
       {{given, false, given, song, paused}, {late, true, late, {}, ""}}},
  };
  for (const auto& c : cases) {
    vb::ShownPlayer shown;
    vb::MediaWatcher watcher(shown);
    AnswerSource source;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const AnswerStep& step = c.steps[i];
      // The playing value counts only when the status was given; failed or late answers override
      // it.
      PlayerSeen player = P("mpv", ":1.3", step.playing);
      player.status = step.status;
      source.players_now = {player};
      source.metadata_now = {step.metadata_answer, step.metadata};
      source.sent.clear();
      watcher.poll(source);
      const std::vector<std::string> expected =
          step.sent.empty() ? std::vector<std::string>{} : std::vector{step.sent};
      EXPECT_EQ(source.sent, expected) << c.what << ", poll " << i + 1;
      // The player stays shown whatever it answers, even when every answer fails.
      EXPECT_EQ(shown.get(), ":1.3") << c.what << ", poll " << i + 1;
    }
  }
}

// After the player leaves, its reading must be dropped: the same owner, late from the start, reads
// as the default payload, which equals the empty payload already sent when the player left, so
// nothing new goes out.
TEST(MediaWatcher, APlayerGoneFromTheBusLeavesNoReadingBehind) {
  vb::ShownPlayer shown;
  vb::MediaWatcher watcher(shown);
  AnswerSource source;
  source.players_now = {P("mpv", ":1.3", true)};
  source.metadata_now = {PlayerAnswer::given, {"Song", {}}};
  watcher.poll(source);
  source.players_now = {};
  watcher.poll(source);
  // The same owner again (a test's stand-in for a name seen anew), late from the start: the
  // reading of before is gone.
  PlayerSeen back = P("mpv", ":1.3", true);
  back.status = PlayerAnswer::late;
  source.players_now = {back};
  source.metadata_now = {PlayerAnswer::late, {}};
  source.sent.clear();
  watcher.poll(source);
  EXPECT_TRUE(source.sent.empty());
  EXPECT_EQ(watcher.state(), MediaEventPayload{});
}

// Each player keeps its own reading, so a late vlc still counts as playing and stays current over
// the paused amp, with nothing sent.
TEST(MediaWatcher, ALateStatusKeepsEachPlayersOwnReading) {
  vb::ShownPlayer shown;
  vb::MediaWatcher watcher(shown);
  AnswerSource source;
  source.metadata_now = {PlayerAnswer::given, {"Song", {}}};
  source.players_now = {P("amp", ":1.4", false), P("vlc", ":1.2", true)};
  watcher.poll(source);
  EXPECT_EQ(shown.get(), ":1.2");
  // vlc is late: it still plays, so it stays current over amp, which does not.
  PlayerSeen vlc = P("vlc", ":1.2", false);
  vlc.status = PlayerAnswer::late;
  source.players_now = {P("amp", ":1.4", false), vlc};
  source.sent.clear();
  watcher.poll(source);
  EXPECT_EQ(shown.get(), ":1.2");
  EXPECT_TRUE(source.sent.empty());
  EXPECT_TRUE(watcher.state().playing);
}

}  // namespace
