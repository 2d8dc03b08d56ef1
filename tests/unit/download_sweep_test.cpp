/*
 * Drives DownloadSweep::pass against FakeEnv, which holds a settable clock, a queue of folder
 * changes and an in-memory file map, and checks which downloads are sent and when. Each Step sets
 * the clock, lets the folder change, queues at most one change, then runs one pass that must take
 * it. The cases pin the sweep's rules: a path is due only once more than 1.5 s have passed since
 * its last event, a due path is checked on disk before it is sent, and a path sent under 30 s
 * before is dropped. The free helpers are tested at the end.
 */
#include "core/download_sweep.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = vb::FolderChange::Kind;
using ms = std::chrono::milliseconds;

// A folder in memory: path -> length, or a folder.
struct Entry {
  // True stands for a folder: is_regular_file then answers false, while exists still finds it.
  bool folder = false;
  std::uint64_t length = 0;
};

// Each file-system query is logged in fs_calls, so a test can see which paths the sweep asked
// about and in what order.
class FakeEnv : public vb::DownloadSweepEnv {
 public:
  vb::DownloadClock::time_point clock{};
  std::deque<vb::FolderChange> changes;
  std::map<std::string, Entry> files;
  bool notify = true;
  std::vector<std::pair<long, std::string>> sent;  // ms on the clock, payload
  std::vector<std::string> fs_calls;

  void at(long t) { clock = vb::DownloadClock::time_point{} + ms(t); }
  long now_ms() const { return std::chrono::duration_cast<ms>(clock.time_since_epoch()).count(); }

  // An empty queue returns nullopt at once, as a timeout would, without moving the clock.
  std::optional<vb::FolderChange> receive(std::chrono::milliseconds timeout) override {
    // Every pass must ask for changes with a 400 ms timeout; any other value fails the test.
    EXPECT_EQ(timeout, ms(400));
    if (changes.empty()) return std::nullopt;
    vb::FolderChange c = changes.front();
    changes.pop_front();
    return c;
  }
  vb::DownloadClock::time_point now() override { return clock; }
  bool is_regular_file(const std::string& path) override {
    fs_calls.push_back("regular " + path);
    auto it = files.find(path);
    return it != files.end() && !it->second.folder;
  }
  std::optional<std::uint64_t> file_length(const std::string& path) override {
    fs_calls.push_back("length " + path);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second.length;
  }
  bool exists(const std::string& path) override {
    fs_calls.push_back("exists " + path);
    return files.count(path) > 0;
  }
  bool notify_downloads() override { return notify; }
  void emit_download(std::string payload) override { sent.emplace_back(now_ms(), payload); }
};

// One pass of the loop at a time on the clock, after the folder and the watcher have done
// what the step says.
struct Step {
  long at;
  std::optional<vb::FolderChange> change = std::nullopt;
  // Runs before the change is queued, so the file map already matches what the change reports.
  std::function<void(FakeEnv&)> folder = nullptr;
};

std::string payload(const std::string& name) {
  return vb::download_payload("/dl/" + name);
}

vb::FolderChange change(Kind kind, const std::string& name) {
  return {kind, {"/dl/" + name}};
}

void put(FakeEnv& env, const std::string& name, std::uint64_t length) {
  env.files["/dl/" + name] = {false, length};
}

void drop(FakeEnv& env, const std::string& name) {
  env.files.erase("/dl/" + name);
}

struct SweepCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::pair<long, std::string>> sent;
};

// The 30 s rule runs from the stored announcement time to the pass where the path falls due again:
// f.txt sent at 1501 and due again at 31500 is 29999 ms later and dropped; due at 31501 is 30000
// ms later and sent.
TEST(DownloadSweep, Announcements) {
  // Growing file: the events at 1000, 2400 and 3800 each restart the quiet time, so 5200 (1400 ms
  // after) is too soon and 5301 (1501 ms after) is the first pass where big.iso is due.
  const SweepCase cases[] = {
      {"a growing file waits until it has been quiet for more than 1.5 s",
       {{0, change(Kind::created, "big.iso"), [](FakeEnv& e) { put(e, "big.iso", 1); }},
        {1000, change(Kind::modified, "big.iso"), [](FakeEnv& e) { put(e, "big.iso", 100); }},
        {2400, change(Kind::modified, "big.iso"), [](FakeEnv& e) { put(e, "big.iso", 200); }},
        {3800, change(Kind::modified, "big.iso")},
        {5200},
        {5301},
        {5800}},
       {{5301, payload("big.iso")}}},
      {"the .crdownload rename: the partial name never counts, 1.5 s exactly is not yet due",
       {{0, change(Kind::created, "a.zip.crdownload"),
         [](FakeEnv& e) { put(e, "a.zip.crdownload", 0); }},
        {500, change(Kind::modified, "a.zip.crdownload"),
         [](FakeEnv& e) { put(e, "a.zip.crdownload", 10); }},
        {2500, change(Kind::renamed_old, "a.zip.crdownload"),
         [](FakeEnv& e) {
           // The rename arrives as two changes on two passes: the partial name is dropped and
           // a.zip added at 2500, so it is due at 4001 but not at 4000.
           drop(e, "a.zip.crdownload");
           put(e, "a.zip", 10);
         }},
        {2500, change(Kind::renamed_new, "a.zip")},
        {4000},
        {4001},
        {9000}},
       {{4001, payload("a.zip")}}},
      {"an empty final file beside .part is dropped; the final rename is announced once",
       {{0, change(Kind::created, "b.pdf"), [](FakeEnv& e) { put(e, "b.pdf", 0); }},
        {0, change(Kind::created, "b.pdf.part"), [](FakeEnv& e) { put(e, "b.pdf.part", 1); }},
        {1000, change(Kind::modified, "b.pdf.part")},
        {1600},
        {2000, change(Kind::modified, "b.pdf")},  // only refreshes; b.pdf is no longer pending
        {5000, change(Kind::renamed_old, "b.pdf.part"),
         [](FakeEnv& e) {
           // b.pdf fell due at 1600 while empty, so it was dropped and the modification at 2000
           // did not restore it; the rename adds it again, and it goes out 1501 ms after the last
           // event at 5000.
           drop(e, "b.pdf.part");
           put(e, "b.pdf", 5000);
         }},
        {5000, change(Kind::renamed_new, "b.pdf")},
        {5000, change(Kind::modified, "b.pdf")},
        {6501},
        {7000},
        {12000}},
       {{6501, payload("b.pdf")}}},
      {"a full file beside a partial sibling of each kind is held back",
       {{0, change(Kind::created, "c.bin"),
         [](FakeEnv& e) {
           // Both full files pass the name filter and are due at 2000, but each has a partial
           // sibling, so neither is sent.
           put(e, "c.bin", 10);
           put(e, "c.bin.partial", 10);
         }},
        {0, change(Kind::created, "d.bin"),
         [](FakeEnv& e) {
           put(e, "d.bin", 10);
           e.files["/dl/d.bin.crdownload"] = {true, 0};  // a folder counts too
         }},
        {2000}},
       {}},
      {"a zero-byte file is dropped, and writing into it later does not bring it back",
       {{0, change(Kind::created, "e.txt"), [](FakeEnv& e) { put(e, "e.txt", 0); }},
        {1501},
        {2000, change(Kind::modified, "e.txt"), [](FakeEnv& e) { put(e, "e.txt", 9); }},
        {5000}},
       {}},
      {"a due path announced 29.999 s before is dropped silently",
       {{0, change(Kind::created, "f.txt"), [](FakeEnv& e) { put(e, "f.txt", 3); }},
        {1501},
        {29999, change(Kind::renamed_new, "f.txt")},
        {31500},
        // The stored time was not renewed: 30 s after it the path is announced again.
        {31500, change(Kind::renamed_new, "f.txt")},
        {33001}},
       {{1501, payload("f.txt")}, {33001, payload("f.txt")}}},
      {"a due path announced 30.000 s before is announced again",
       {{0, change(Kind::created, "f.txt"), [](FakeEnv& e) { put(e, "f.txt", 3); }},
        {1501},
        {30000, change(Kind::renamed_new, "f.txt")},
        {31501}},
       {{1501, payload("f.txt")}, {31501, payload("f.txt")}}},
      {"a file deleted before it is due is never announced",
       {{0, change(Kind::created, "g.txt"), [](FakeEnv& e) { put(e, "g.txt", 3); }},
        {700, change(Kind::removed, "g.txt"), [](FakeEnv& e) { drop(e, "g.txt"); }},
        {1501},
        {3000}},
       {}},
      {"with the setting off nothing is sent, and turning it on does not bring the file back",
       {{0, change(Kind::created, "h.txt"),
         [](FakeEnv& e) {
           // h.txt falls due at 1501 with the setting off and is not sent; the rename at 2000
           // makes it due at 3501 with the setting on, yet it is still not sent, while i.txt goes
           // out at 5501.
           e.notify = false;
           put(e, "h.txt", 3);
         }},
        {1501},
        {2000, change(Kind::renamed_new, "h.txt"), [](FakeEnv& e) { e.notify = true; }},
        {3501},
        {4000, change(Kind::created, "i.txt"), [](FakeEnv& e) { put(e, "i.txt", 3); }},
        {5501}},
       {{5501, payload("i.txt")}}},
      {"letter case does not matter to the filter, and the payload keeps it",
       {{0, change(Kind::created, "Movie.PART"), [](FakeEnv& e) { put(e, "Movie.PART", 3); }},
        {0, change(Kind::created, "DESKTOP.INI"), [](FakeEnv& e) { put(e, "DESKTOP.INI", 3); }},
        {0, change(Kind::created, "~$Report.DOCX"), [](FakeEnv& e) { put(e, "~$Report.DOCX", 3); }},
        {0, change(Kind::created, ".Hidden"), [](FakeEnv& e) { put(e, ".Hidden", 3); }},
        {0, change(Kind::created, "x.TmP"), [](FakeEnv& e) { put(e, "x.TmP", 3); }},
        {0, change(Kind::created, "Report.PDF"), [](FakeEnv& e) { put(e, "Report.PDF", 3); }},
        {1501}},
       {{1501, payload("Report.PDF")}}},
      {"a name that is not UTF-8 is never announced",
       {{0, change(Kind::created, "bad\xFF.zip"), [](FakeEnv& e) { put(e, "bad\xFF.zip", 3); }},
        {1501}},
       {}},
      {"a folder is dropped when due; a modification never adds a path",
       {{0, change(Kind::created, "sub"),
         [](FakeEnv& e) {
           // sub falls due at 1501 but is not a regular file, so it is dropped; j.txt only gets a
           // modification and is never pending.
           e.files["/dl/sub"] = {true, 4096};
         }},
        {0, change(Kind::modified, "j.txt"), [](FakeEnv& e) { put(e, "j.txt", 3); }},
        {1501},
        {5000}},
       {}},
      {"a rename by the user: the old name is dropped, the new one announced",
       {{0, change(Kind::renamed_old, "k.txt"), [](FakeEnv& e) { put(e, "l.txt", 3); }},
        {0, change(Kind::renamed_new, "l.txt")},
        {1501}},
       {{1501, payload("l.txt")}}},
      {"several events for one file within the quiet period make one announcement",
       {{0, change(Kind::created, "m.txt"), [](FakeEnv& e) { put(e, "m.txt", 3); }},
        {100, change(Kind::modified, "m.txt")},
        {200, change(Kind::renamed_new, "m.txt")},
        {300, change(Kind::created, "m.txt")},
        {1801},
        {4000}},
       {{1801, payload("m.txt")}}},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    vb::DownloadSweep sweep;
    for (const Step& s : c.steps) {
      // Clock first, then the folder, then the change, so the pass sees the folder as the change
      // describes it.
      env.at(s.at);
      if (s.folder) s.folder(env);
      if (s.change) env.changes.push_back(*s.change);
      sweep.pass(env);
      EXPECT_TRUE(env.changes.empty()) << "one change a pass";
    }
    EXPECT_EQ(env.sent, c.sent);
  }
}

// One change may carry several paths; each becomes pending, and both fall due and are sent in the
// same pass, n1 before n2.
TEST(DownloadSweep, SeveralDueInOnePassEachAnnounced) {
  FakeEnv env;
  vb::DownloadSweep sweep;
  env.at(0);
  put(env, "n1.txt", 1);
  put(env, "n2.txt", 1);
  env.changes.push_back({Kind::created, {"/dl/n1.txt", "/dl/n2.txt"}});
  sweep.pass(env);
  env.at(1501);
  sweep.pass(env);
  EXPECT_EQ(env.sent, (std::vector<std::pair<long, std::string>>{{1501, payload("n1.txt")},
                                                                 {1501, payload("n2.txt")}}));
  EXPECT_TRUE(sweep.pending().empty());
}

// An announced entry stays while under 60 s old and goes at exactly 60000 ms, on any pass, even
// one with nothing due.
TEST(DownloadSweep, AnnouncedEntriesArePrunedAt60Seconds) {
  FakeEnv env;
  vb::DownloadSweep sweep;
  env.at(0);
  put(env, "p.txt", 1);
  env.changes.push_back(change(Kind::created, "p.txt"));
  sweep.pass(env);
  env.at(1501);
  sweep.pass(env);
  ASSERT_EQ(sweep.announced().size(), 1u);
  env.at(1501 + 59999);
  sweep.pass(env);  // a pass with nothing due prunes too
  EXPECT_EQ(sweep.announced().size(), 1u);
  env.at(1501 + 60000);
  sweep.pass(env);
  EXPECT_TRUE(sweep.announced().empty());
}

// At 1500 q.txt is not due and the file system is not asked at all; at 1501 it is checked as a
// regular file, then for length, then for each partial sibling in turn.
TEST(DownloadSweep, FileSystemIsAskedOnlyForDuePaths) {
  FakeEnv env;
  vb::DownloadSweep sweep;
  env.at(0);
  put(env, "q.txt", 1);
  env.changes.push_back(change(Kind::created, "q.txt"));
  sweep.pass(env);
  env.at(1500);
  sweep.pass(env);
  EXPECT_TRUE(env.fs_calls.empty());
  env.at(1501);
  sweep.pass(env);
  EXPECT_EQ(env.fs_calls, (std::vector<std::string>{
                              "regular /dl/q.txt", "length /dl/q.txt", "exists /dl/q.txt.part",
                              "exists /dl/q.txt.crdownload", "exists /dl/q.txt.partial"}));
}

// The name filter looks only at the final component, so r.zip is sent though its folder's name is
// not UTF-8; s.zip is held back by s.zip.part.
TEST(DownloadSweep, AFolderThatIsNotUtf8) {
  // The payload carries U+FFFD for the folder's bad byte; the sibling test keeps the bytes.
  const std::string folder =
      "/home/u/T\xE9l\xE9"
      "chargements";
  FakeEnv env;
  vb::DownloadSweep sweep;
  env.at(0);
  env.files[folder + "/r.zip"] = {false, 5};
  env.files[folder + "/s.zip"] = {false, 5};
  env.files[folder + "/s.zip.part"] = {false, 5};
  env.changes.push_back({Kind::created, {folder + "/r.zip", folder + "/s.zip"}});
  sweep.pass(env);
  env.at(2000);
  sweep.pass(env);
  ASSERT_EQ(env.sent.size(), 1u);
  EXPECT_EQ(env.sent[0].second,
            "{\"name\":\"r.zip\",\"path\":\"/home/u/T\uFFFDl\uFFFDchargements/r.zip\"}");
}

// Quotes and backslashes are escaped in both JSON fields, other characters pass through, and "/"
// gives an empty name.
TEST(DownloadSweep, Payload) {
  EXPECT_EQ(
      vb::download_payload("/home/u/Загрузки/a \"b\"\\c.zip"),
      "{\"name\":\"a \\\"b\\\"\\\\c.zip\",\"path\":\"/home/u/Загрузки/a \\\"b\\\"\\\\c.zip\"}");
  EXPECT_EQ(vb::download_payload("/"), "{\"name\":\"\",\"path\":\"/\"}");
}

// Letter case is ignored; names starting with a dot or "~$", desktop.ini, and names ending in a
// partial-download suffix fail; a suffix must end the name, a bare "part" passes, and bytes that
// are not valid UTF-8 fail.
TEST(DownloadSweep, NameFilter) {
  struct Case {
    std::string name;
    bool passes;
  };
  const Case cases[] = {
      {"report.pdf", true},
      {"Отчёт.PDF", true},
      {".bashrc", false},
      {"~$memo.docx", false},
      {"~", true},
      {"$~x", true},
      {"desktop.ini", false},
      {"Desktop.Ini", false},
      {"desktop.ini.pdf", true},
      {"a.crdownload", false},
      {"a.part", false},
      {"a.partial", false},
      {"a.tmp", false},
      {"a.download", false},
      {"a.opdownload", false},
      {"a.!ut", false},
      {"a.temp", false},
      {"a.!QB", false},
      {"a.part.zip", true},
      {"part", true},
      {"a\xC0\xAF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb::download_name_passes(c.name), c.passes) << c.name;
  }
}

// A trailing slash, a final "..", or an empty path gives no component; a path without a slash is
// its own component.
TEST(DownloadSweep, FinalComponent) {
  EXPECT_EQ(vb::final_component("/dl/a.txt"), "a.txt");
  EXPECT_EQ(vb::final_component("a.txt"), "a.txt");
  EXPECT_EQ(vb::final_component("/dl/"), std::nullopt);
  EXPECT_EQ(vb::final_component("/dl/.."), std::nullopt);
  EXPECT_EQ(vb::final_component(""), std::nullopt);
}

}  // namespace
