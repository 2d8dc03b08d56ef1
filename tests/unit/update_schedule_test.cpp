// The background schedule of update checks with the real HTTP client against a host that
// falls silent after the TLS handshake (see local_https.h), and a stand-in clock that the
// schedule's sleeps move on at once while a check takes the time it really takes.
#include "core/update_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/update_feed.h"
#include "local_https.h"
#include "platform/http_client.h"

namespace {

using namespace std::chrono_literals;

TEST(UpdateSchedule, TheNextCheckComesThirtyMinutesAfterACheckThatStalledAndFailed) {
  vb_test::TestCertificate certificate;
  vb_test::Server silent(vb_test::https_serve(certificate.server, [](const std::string&) {
    return vb_test::Reply{"", true, true};
  }));
  const std::string feed = "https://127.0.0.1:" + std::to_string(silent.port()) + "/latest.json";

  const vb_test::ChildRun run = vb_test::in_trusting_child(certificate.bundle, [&] {
    std::chrono::steady_clock::duration clock{};
    const auto at = [&] {
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock).count());
    };
    std::vector<std::string> log;
    struct Enough {};
    try {
      vb::pace_update_checks(
          [&](std::chrono::seconds pause) { clock += pause; },
          [&] {
            log.push_back("check at " + at());
            // Throwing on the second check is the only way out of pace_update_checks here, so the
            // log holds exactly four entries: check, error, end, next check.
            if (log.size() > 1) throw Enough{};
            const vb::UpdaterConfig config{{feed}, "0.1.1", "linux", "x86_64", ""};
            const auto started = std::chrono::steady_clock::now();
            const vb::CheckResult result = vb::check_for_update(
                config, [](const std::string& url, const vb::HttpHeaders& headers) {
                  // The one-second limit bounds how long the request waits on the host that goes
                  // silent.
                  return vb::platform::http_get(url, headers, "varrow-beacon/0.1.1", 1s);
                });
            // Adding real elapsed time makes "ended at" strictly later than the start of the
            // check.
            clock += std::chrono::steady_clock::now() - started;
            log.push_back(result.kind == vb::CheckResult::kFailed ? result.error : "no failure");
            log.push_back("ended at " + at());
          });
    } catch (const Enough&) {
    }
    return vb_test::pack(log);
  });
  if (!run.isolated) GTEST_SKIP() << "no private mount namespace on this machine";
  ASSERT_TRUE(run.finished) << "the stalled check never ended";

  const std::vector<std::string> log = vb_test::unpack(run.out);
  ASSERT_EQ(log.size(), 4u);
  // The first check comes after an initial pause of 15000 ms on the zero-based clock.
  EXPECT_EQ(log[0], "check at 15000");
  EXPECT_EQ(log[1], "error sending request for url (" + feed + ")");
  const long ended = std::stol(log[2].substr(std::string("ended at ").size()));
  EXPECT_GT(ended, 15000);
  // Thirty minutes after the failed check ended: if it ended at 16003, the next check is at
  // 1816003.
  EXPECT_EQ(log[3], "check at " + std::to_string(ended + 1800 * 1000));
  // The second check throws before fetching, so only the first reached the host.
  EXPECT_EQ(silent.connections(), 1);
}

}  // namespace
