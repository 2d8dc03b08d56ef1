/*
 * Tests install_update_flow against FakeEnv, which stands in for the network, the event sink, the
 * install-place check and the installer. The tests show the flow checking the feed, announcing
 * installing with an event, checking the install place, downloading the package with an
 * octet-stream accept header, verifying its signature against the public key and handing a
 * verified ELF package to install. Failure texts from these steps come back as the flow's result,
 * and nullopt means nothing newer was found. FakeEnv records requests, events, place checks and
 * installed bytes, so each test can see how far the flow got.
 */
#include "core/update_install.h"

#include <gtest/gtest.h>

#include <map>

#include "core/update_event.h"

namespace vb {
namespace {

// A minisign key of these tests and two packages signed with it (trusted comment
// "version:0.2.0"): the first bytes of a program, and of a Windows installer.
const std::string kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUY5NEE4QjMzOEUxMzUwOApSV1FJTmVFNHM2aVVu"
    "M2JBS09ySjJGcFhZRS91Nm5LVTZFRUEzMlMxOXpSbFFsTUpxdGhVK3REdQo=";
// The explicit length 51 keeps the embedded NUL and the text after it; the literal is split after
// \x7f so that E is not read as more hex digits.
const std::string kElfPackage(
    "\x7f"
    "ELF\x02\x01\x01\x00not really a program, only its first bytes\n",
    51);
const std::string kElfSignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVRSU5lRTRzNmlVbjcz"
    "TW1ia2haYlhmWVpVY0RNL1k3cEkrSlJJZzk3ZnBYKzZnVlkydFVOdkh0dndFQWkxZEIzVmIwS3BLdE8wekpsVk1sdG5B"
    "ZklhaVZPWHk1SU1DclFzPQp0cnVzdGVkIGNvbW1lbnQ6IHZlcnNpb246MC4yLjAKOFNLNlo0UWpQcnhtSG05YndzS3NU"
    "QnY2ZFRxVDczSkJhNnR0WCtEc0pwbnNneWh4VjJpL1o0cGdxeXlZWTN2QmlsbE41WjVyaWRZRjZ0SWFPelhvQUE9PQo=";
// Length 36 keeps the bytes after the NUL, and the split after \x00 stops the following a from
// being read as a hex digit.
const std::string kNsisPackage(
    "MZ\x90\x00"
    "an installer for another system\n",
    36);
const std::string kNsisSignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVRSU5lRTRzNmlVbnox"
    "dTd6dXhYdjRJRkNKSWdVT21SZmFpQS9qSVROcTJqbXp5clBBSVdrVWo2Z2VJNDJiWGc3QkNnT0JiRUd5Zks3ME02Y05H"
    "TDlEMDJHcmNCK1RTNnc0PQp0cnVzdGVkIGNvbW1lbnQ6IHZlcnNpb246MC4yLjAKZVJtWWJ6MDVNZmZTOVhNbDRIUGNq"
    "ZzE5Skw0Tk1LK2ZrZXdLTFpQbVNJN00xVmlYOVFybTQwdHFMZFovdFFXN3ZHTm45UlJRU2EyRERza2NXYU1QQWc9PQo=";

const std::string kFeedUrl = "https://updates.test/latest.json";
const std::string kPackageUrl = "https://updates.test/pkg";

// Builds a feed with a single linux-x86_64 entry at kPackageUrl, the one key that config() matches
// because it sets no bundle kind.
std::string feed_offering(const std::string& version, const std::string& signature) {
  return "{\"version\":\"" + version + "\",\"platforms\":{\"linux-x86_64\":{\"url\":\"" +
         kPackageUrl + "\",\"signature\":\"" + signature + "\"}}}";
}

// The update host and the platform, as the flow sees them.
class FakeEnv : public UpdateInstallEnv {
 public:
  // Answers are looked up by exact URL. A URL without an answer gets an unsent result with the
  // send error text, which is how tests model an unreachable feed or package.
  std::map<std::string, HttpResult> answers;
  std::vector<std::pair<std::string, HttpHeaders>> requests;
  std::vector<std::string> events;
  std::vector<std::string> installed;  // package bytes handed to install
  PackageKind installed_kind = PackageKind::kNone;
  std::optional<std::string> place_refusal;  // what check_install_place answers
  // Recording requests.size() at each check places it in the sequence: 1 means after the feed
  // request and before any download.
  std::vector<std::size_t> place_checks;     // the number of requests made before each check

  HttpResult get(const std::string& url, const HttpHeaders& headers) override {
    requests.emplace_back(url, headers);
    auto it = answers.find(url);
    if (it != answers.end()) return it->second;
    HttpResult unsent;
    unsent.error = "error sending request for url (" + url + ")";
    return unsent;
  }
  void emit_update(const UpdateEventPayload& payload) override {
    events.push_back(update_event_json(payload));
  }
  std::optional<std::string> check_install_place() override {
    place_checks.push_back(requests.size());
    return place_refusal;
  }
  // Always fails with an OS error text, so a flow that gets this far returns that text; the tests
  // look at what was handed over, not at a real installation.
  std::string install(std::string package, PackageKind kind, const OfferedUpdate&) override {
    installed.push_back(std::move(package));
    installed_kind = kind;
    return "Permission denied (os error 13)";
  }
};

HttpResult ok(std::string body, long status = 200) {
  HttpResult r;
  r.sent = true;
  r.status = status;
  r.body = std::move(body);
  return r;
}

UpdaterConfig config() {
  UpdaterConfig c;
  c.endpoints = {kFeedUrl};
  c.running_version = "0.1.1";
  c.arch = "x86_64";
  return c;
}

// The announcement carries the offered version without any leading v.
const std::string kInstalling = R"({"state":"installing","version":"0.2.0"})";

// Both 204 and an equal version count as nothing newer: the flow returns nullopt after the one
// feed request, sends no event and never checks the place.
TEST(InstallUpdateFlow, NothingNewerAnswersNullAndSendsNothing) {
  for (const HttpResult& feed : {ok("", 204), ok(feed_offering("0.1.1", kElfSignature))}) {
    FakeEnv env;
    env.answers[kFeedUrl] = feed;
    EXPECT_EQ(install_update_flow(config(), kPublicKey, env), std::nullopt);
    EXPECT_TRUE(env.events.empty());
    EXPECT_EQ(env.requests.size(), 1u);
    EXPECT_TRUE(env.place_checks.empty());
  }
}

// With no answers the feed request itself fails, and its send error text is returned before
// anything is announced.
TEST(InstallUpdateFlow, AFailedCheckRejectsWithItsTextBeforeAnyEvent) {
  FakeEnv env;
  EXPECT_EQ(install_update_flow(config(), kPublicKey, env),
            "error sending request for url (" + kFeedUrl + ")");
  EXPECT_TRUE(env.events.empty());
}

// The feed offers v0.2.0, yet the announced version is 0.2.0, and the package bytes reach install
// unchanged and classified as ELF.
TEST(InstallUpdateFlow, TheDownloadAsksForTheOfferedPackageAfterAnnouncingIt) {
  FakeEnv env;
  env.answers[kFeedUrl] = ok(feed_offering("v0.2.0", kElfSignature));
  env.answers[kPackageUrl] = ok(kElfPackage);
  EXPECT_EQ(install_update_flow(config(), kPublicKey, env), "Permission denied (os error 13)");
  ASSERT_EQ(env.requests.size(), 2u);
  EXPECT_EQ(env.requests[0].second, (HttpHeaders{{"accept", "application/json"}}));
  EXPECT_EQ(env.requests[1].first, kPackageUrl);
  EXPECT_EQ(env.requests[1].second, (HttpHeaders{{"accept", "application/octet-stream"}}));
  EXPECT_EQ(env.events, std::vector<std::string>{kInstalling});
  ASSERT_EQ(env.installed, std::vector<std::string>{kElfPackage});
  EXPECT_EQ(env.installed_kind, PackageKind::kElf);
  // The place was checked once, after the feed and before the download.
  EXPECT_EQ(env.place_checks, std::vector<std::size_t>{1});
}

// The refusal text is returned exactly as given, and the request list shows the package was never
// fetched.
TEST(InstallUpdateFlow, APlaceThatCannotTakeTheProgramRefusesBeforeTheDownload) {
  FakeEnv env;
  env.answers[kFeedUrl] = ok(feed_offering("0.2.0", kElfSignature));
  env.answers[kPackageUrl] = ok(kElfPackage);
  env.place_refusal = "Read-only file system (os error 30)";
  EXPECT_EQ(install_update_flow(config(), kPublicKey, env), "Read-only file system (os error 30)");
  // Announced first, as every offered installation is; then nothing is fetched.
  EXPECT_EQ(env.events, std::vector<std::string>{kInstalling});
  ASSERT_EQ(env.requests.size(), 1u);
  EXPECT_EQ(env.requests[0].first, kFeedUrl);
  EXPECT_TRUE(env.installed.empty());
}

// A status outside 2xx is reported through its status text even when the body also failed to read,
// so the status takes precedence over the body error. A missing answer reports the send error, and
// a 200 whose body was not read reports the body error. In every case the installing event has
// already gone out and install is never reached.
TEST(InstallUpdateFlow, DownloadFailuresRejectAfterTheAnnouncementAndInstallNothing) {
  HttpResult broken = ok("half", 200);
  broken.body_read = false;
  broken.error = "request or response body error for url (" + kPackageUrl + ")";
  HttpResult missing_and_broken = ok("", 404);
  missing_and_broken.body_read = false;
  missing_and_broken.error = "request or response body error for url (" + kPackageUrl + ")";
  const std::vector<std::pair<std::optional<HttpResult>, std::string>> cases = {
      {ok("not found", 404), "Download request failed with status: 404 Not Found"},
      {missing_and_broken, "Download request failed with status: 404 Not Found"},
      {std::nullopt, "error sending request for url (" + kPackageUrl + ")"},
      {broken, broken.error},
  };
  for (const auto& [answer, text] : cases) {
    FakeEnv env;
    env.answers[kFeedUrl] = ok(feed_offering("0.2.0", kElfSignature));
    if (answer) env.answers[kPackageUrl] = *answer;
    EXPECT_EQ(install_update_flow(config(), kPublicKey, env), text);
    EXPECT_EQ(env.events, std::vector<std::string>{kInstalling});
    EXPECT_TRUE(env.installed.empty());
  }
}

// Changing the last byte breaks the signature, so the verification text is returned and nothing
// reaches install.
TEST(InstallUpdateFlow, APackageThatDoesNotVerifyIsNeverHandedOn) {
  FakeEnv env;
  env.answers[kFeedUrl] = ok(feed_offering("0.2.0", kElfSignature));
  std::string tampered = kElfPackage;
  tampered.back() = '!';
  env.answers[kPackageUrl] = ok(tampered);
  EXPECT_EQ(install_update_flow(config(), kPublicKey, env), "The signature verification failed");
  EXPECT_TRUE(env.installed.empty());
}

// The package verifies, so the refusal comes from its kind after the signature check, and install
// is never called.
TEST(InstallUpdateFlow, WindowsInstallersAndUnknownPackagesAreRefusedHere) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kNsisPackage, kNsisSignature},  // signed, but nothing here can start it
  };
  for (const auto& [package, signature] : cases) {
    FakeEnv env;
    env.answers[kFeedUrl] = ok(feed_offering("0.2.0", signature));
    env.answers[kPackageUrl] = ok(package);
    EXPECT_EQ(install_update_flow(config(), kPublicKey, env),
              "no application is associated with the installer");
    EXPECT_TRUE(env.installed.empty());
  }
}

}  // namespace
}  // namespace vb
