/*
 * Tests the updater end to end against a local HTTP release server. Each fixture writes an old
 * shell-script program into a temporary folder and builds an Updater from the server's manifest
 * URL, the signer's public key, the running version 0.1.6 and the program path. A test sets the
 * manifest and package bodies on the server, calls check to get an offer, then passes the offer's
 * rid to download_and_install. Assertions cover the installed bytes, the file mode, the exact
 * error wording, and that no temporary file is left beside the program; the last two tests call
 * replace_program_file directly.
 */
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include "shell/minisign_signer.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Both programs are shell scripts so the restart test can run whichever one is installed; the new
// one prints the line that test expects.
const std::string kOldProgram = "#!/bin/sh\necho old\n";
const std::string kNewProgram = "#!/bin/sh\necho new version 0.2.0\n";

// A release server on 127.0.0.1 whose manifest and package the test sets.
class ReleaseServer {
 public:
  // The handlers read the public fields on each request, so a test changes what is served just by
  // assigning them.
  ReleaseServer() {
    server_.Get("/downloads/uploader/latest-linux.json", [this](const httplib::Request&, httplib::Response& res) {
      // Tests set this to 204 or 404 to check how the updater treats answers other than 200.
      res.status = manifest_status;
      res.set_content(manifest, "application/json");
    });
    // The manifest's url points here; the same bytes are served whatever the manifest says.
    server_.Get("/package", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package, "application/octet-stream");
    });
    // One request per connection, so that stopping waits for no idle one.
    server_.set_keep_alive_max_count(1);
    // Binding before the listening thread starts makes the port known at once, so url() is usable
    // as soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~ReleaseServer() {
    // stop must come first: it makes listen_after_bind return, and without it the join would never
    // finish.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Tests assign these between checks, while no request is in flight.
  int manifest_status = 200;
  std::string manifest;
  std::string package;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class UpdaterTest : public ::testing::Test {
 protected:
  // The old program is made executable with mode 0755 so an install can be checked for keeping
  // that mode.
  UpdaterTest() {
    write_file(program, kOldProgram);
    ::chmod(program.c_str(), 0755);
    server.package = kNewProgram;
  }

  // Besides this server's linux-x86_64 entry, the manifest carries a windows entry whose URL this
  // server does not serve, so a successful install shows which platform entry was used.
  std::string manifest(const std::string& version, const std::string& signature) {
    return nlohmann::json{{"version", version},
                          {"notes", "Faster uploads"},
                          {"pub_date", "2026-12-01T10:00:00Z"},
                          {"platforms",
                           {{"windows-x86_64", {{"url", "https://elsewhere/x.exe"}, {"signature", "x"}}},
                            {"linux-x86_64", {{"url", server.url("/package")}, {"signature", signature}}}}}}
        .dump();
  }

  // The package signed as a release signer signs it: the trusted comment
  // names the version.
  std::string signed_for(const std::string& version) {
    // The trusted comment's fields are tab-separated and end in "version:" plus the version;
    // download_and_install compares that value with the offered version.
    return signer.sign(kNewProgram, true, "timestamp:1700000000\tfile:quorilo-uploader\tversion:" + version);
  }

  // Each call builds a new Updater, so an offer made by one is not known to another.
  Updater updater() {
    return Updater({server.url("/downloads/uploader/latest-linux.json"), signer.public_key()}, "0.1.6", program);
  }

  // Only the program file is in the folder: no temporary file is left.
  void expect_only_program() {
    // Any other entry, such as a leftover temporary file, fails both the path check and the count
    // of 1.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      ++files;
      EXPECT_EQ(entry.path(), program);
    }
    EXPECT_EQ(files, 1u);
  }

  test::TempDir dir;
  // program is built from dir, so dir must stay declared before it; server comes last and is
  // destroyed first.
  fs::path program = dir / "quorilo-uploader";
  test::MinisignSigner signer;
  ReleaseServer server;
};

TEST_F(UpdaterTest, ANewerSignedReleaseIsInstalledOverTheProgram) {
  server.manifest = manifest("0.2.0", signed_for("0.2.0"));
  Updater u = updater();
  // The offer maps pub_date to date and notes to body, and carries the running version as
  // currentVersion.
  auto offer = u.check();
  ASSERT_TRUE(offer.ok()) << offer.error().message();
  EXPECT_EQ((*offer)["version"], "0.2.0");
  EXPECT_EQ((*offer)["currentVersion"], "0.1.6");
  EXPECT_EQ((*offer)["body"], "Faster uploads");
  EXPECT_EQ((*offer)["date"], "2026-12-01T10:00:00Z");
  // rid is the handle that download_and_install takes to find the offer again.
  ASSERT_TRUE((*offer)["rid"].is_number_unsigned());

  const Status installed = u.download_and_install((*offer)["rid"].get<uint64_t>());
  ASSERT_TRUE(installed.ok()) << installed.error().message();
  EXPECT_EQ(read_file(program), kNewProgram);
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  // Only the permission bits are compared: the replacement keeps the old file's 0755.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  expect_only_program();
}

TEST_F(UpdaterTest, AnInstalledUpdateRunsOnRestart) {
  // A copy of the update stand-in is the installed program: it installs the
  // signed release over its own file and restarts, all in its own process.
  fs::copy_file(QUORILO_UPDATE_STAND_IN, program, fs::copy_options::overwrite_existing);
  ::chmod(program.c_str(), 0755);
  server.manifest = manifest("0.2.0", signed_for("0.2.0"));
  const std::string command = "'" + program.string() + "' '" + server.url("/downloads/uploader/latest-linux.json") +
                              "' '" + signer.public_key() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = ::pclose(pipe);
  // What runs after the restart is the new file.
  EXPECT_EQ(output, "new version 0.2.0\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(program), kNewProgram);
}

TEST_F(UpdaterTest, APackageThatFailsItsSignatureWritesNothing) {
  // The version in the trusted comment matches the offer, so only the check of the signature
  // against the package bytes can fail here.
  server.manifest = manifest("0.2.0", signer.sign("some other bytes", true, "version:0.2.0"));
  Updater u = updater();
  auto offer = u.check();
  ASSERT_TRUE(offer.ok());
  const Status installed = u.download_and_install((*offer)["rid"].get<uint64_t>());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message(), "the update's signature does not match its contents");
  EXPECT_EQ(read_file(program), kOldProgram);
  expect_only_program();
}

TEST_F(UpdaterTest, NothingNewerIsNull) {
  // An equal version, an older one and a prerelease of the running version (lower in
  // semantic-version order) all give a null offer.
  for (const char* version : {"0.1.6", "0.1.5", "0.1.6-rc.1"}) {
    server.manifest = manifest(version, signer.sign(kNewProgram));
    auto offer = updater().check();
    ASSERT_TRUE(offer.ok()) << version;
    EXPECT_TRUE(offer->is_null()) << version;
  }
  // A 204 answer with an empty body also means that no update is offered.
  server.manifest_status = 204;
  server.manifest = "";
  auto offer = updater().check();
  ASSERT_TRUE(offer.ok());
  EXPECT_TRUE(offer->is_null());
}

TEST_F(UpdaterTest, BadManifestsFailTheCheck) {
  struct Case {
    std::string manifest;
    int status;
    std::string error;
  };
  // The cases show the order of the checks: the status comes first, then whether the body is an
  // object, then version, url and signature, then whether the version parses.
  const Case cases[] = {
      {"this is not json", 200, "the update manifest is not a JSON object"},
      {"[1,2]", 200, "the update manifest is not a JSON object"},
      {R"({"notes":"x"})", 200, "the `version` field was not set on the updater response"},
      {R"({"version":"0.2.0","signature":"s"})", 200, "the `url` field was not set on the updater response"},
      {R"({"version":"0.2.0","url":"u"})", 200, "the `signature` field was not set on the updater response"},
      {R"({"version":"latest","url":"u","signature":"s"})", 200,
       "the update's version \"latest\" is not a semantic version"},
      {"{}", 404, "the update server answered 404 for " + server.url("/downloads/uploader/latest-linux.json")},
  };
  for (const Case& c : cases) {
    server.manifest = c.manifest;
    server.manifest_status = c.status;
    auto offer = updater().check();
    ASSERT_FALSE(offer.ok()) << c.manifest;
    EXPECT_EQ(offer.error().message(), c.error);
  }
}

// With no platforms map, the top-level url and signature are used.
TEST_F(UpdaterTest, TopLevelUrlAndSignatureServeWithoutAPlatformEntry) {
  server.manifest = nlohmann::json{{"version", "1.0.0"}, {"url", server.url("/package")},
                                   {"signature", signed_for("1.0.0")}}
                        .dump();
  Updater u = updater();
  auto offer = u.check();
  ASSERT_TRUE(offer.ok());
  EXPECT_TRUE(u.download_and_install((*offer)["rid"].get<uint64_t>()).ok());
  EXPECT_EQ(read_file(program), kNewProgram);
}

// A signed package of an older release, offered under a newer version,
// must not install: the signature names the version it is for.
TEST_F(UpdaterTest, OnlyAPackageSignedForTheOfferedVersionInstalls) {
  struct Case {
    std::string offered;
    std::string comment;
    std::string error;  // empty: installed
  };
  const std::string stamp = "timestamp:1700000000\tfile:quorilo-uploader";
  // The version value runs to the next whitespace, the last "version:" token wins, and "version:"
  // counts only at the start or after whitespace, so "release-version:" names nothing.
  const Case cases[] = {
      {"0.2.0", stamp + "\tversion:0.2.0", ""},
      {"0.2.0", "version:0.2.0", ""},
      {"0.2.0", "version:0.2.0 build 17", ""},
      {"0.2.0", stamp + "\tversion:0.3.0", "the update's signature is for version 0.3.0, not for the offered 0.2.0"},
      {"0.2.0", "version:0.2.0.1", "the update's signature is for version 0.2.0.1, not for the offered 0.2.0"},
      {"0.2.0", "version:0.2.0 version:0.1.0", "the update's signature is for version 0.1.0, not for the offered 0.2.0"},
      {"0.2.0", stamp, "the update's signature names no version: its trusted comment must hold \"version:0.2.0\""},
      {"0.2.0", "release-version:0.2.0 v0.2.0",
       "the update's signature names no version: its trusted comment must hold \"version:0.2.0\""},
      // An older release (the running one is 0.1.6) replayed under a newer version.
      {"99.0.0", stamp + "\tversion:0.1.0", "the update's signature is for version 0.1.0, not for the offered 99.0.0"},
  };
  for (const Case& c : cases) {
    // A case that installs has replaced the program, so each case starts again from the old file.
    write_file(program, kOldProgram);
    server.manifest = manifest(c.offered, signer.sign(kNewProgram, true, c.comment));
    Updater u = updater();
    auto offer = u.check();
    ASSERT_TRUE(offer.ok()) << offer.error().message();
    const Status installed = u.download_and_install((*offer)["rid"].get<uint64_t>());
    if (c.error.empty()) {
      EXPECT_TRUE(installed.ok()) << c.comment << ": " << installed.error().message();
      EXPECT_EQ(read_file(program), kNewProgram) << c.comment;
    } else {
      ASSERT_FALSE(installed.ok()) << c.comment;
      EXPECT_EQ(installed.error().message(), c.error);
      EXPECT_EQ(read_file(program), kOldProgram) << c.comment;
    }
    expect_only_program();
  }
}

// A manifest nested as deep as a hostile host likes would overflow the stack
// of any recursive walk of it; nothing that deep is read.
TEST_F(UpdaterTest, AManifestNestedPastSixtyFourLevelsIsRefused) {
  // The manifest's own object is level 0: "extra" holds `levels` more.
  auto nested = [&](size_t levels) {
    // The closing brace is cut off so that "extra" can be added as one more member of the
    // manifest's object.
    const std::string release = manifest("0.2.0", signed_for("0.2.0"));
    return release.substr(0, release.size() - 1) + R"(,"extra":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
  };
  struct Case {
    size_t levels;
    bool refused;
  };
  // With the manifest at level 0, 64 brackets reach level 64 and are read; 65 go one level too
  // deep.
  for (const Case& c : {Case{64, false}, Case{65, true}, Case{30'000, true}}) {
    server.manifest = nested(c.levels);
    auto offer = updater().check();
    if (c.refused) {
      ASSERT_FALSE(offer.ok()) << c.levels;
      EXPECT_EQ(offer.error().message(), "the update manifest nests deeper than 64 levels");
    } else {
      ASSERT_TRUE(offer.ok()) << c.levels << ": " << offer.error().message();
      EXPECT_EQ((*offer)["version"], "0.2.0");
    }
  }
}

// A manifest is small; a large answer is not read on, whatever it holds.
TEST_F(UpdaterTest, AManifestOverOneMebibyteIsRefused) {
  const std::string release = manifest("0.2.0", signed_for("0.2.0"));
  // The 2 accounts for the closing quote and brace, so the result is exactly `size` bytes: 1048576
  // is read and 1048577 is refused.
  auto padded_to = [&](size_t size) {
    const std::string head = release.substr(0, release.size() - 1) + R"(,"padding":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  server.manifest = padded_to(1024 * 1024);
  auto offer = updater().check();
  ASSERT_TRUE(offer.ok()) << offer.error().message();
  EXPECT_EQ((*offer)["version"], "0.2.0");

  server.manifest = padded_to(1024 * 1024 + 1);
  offer = updater().check();
  ASSERT_FALSE(offer.ok());
  EXPECT_EQ(offer.error().message(), "the update server answered more than 1 MiB for " +
                                         server.url("/downloads/uploader/latest-linux.json"));
}

// Checks run every few hours for as long as the program runs: each offer
// takes the place of the one before, so they never pile up.
TEST_F(UpdaterTest, EachOfferReplacesTheOneBefore) {
  server.manifest = manifest("0.2.0", signed_for("0.2.0"));
  Updater u = updater();
  auto first = u.check();
  auto second = u.check();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE((*first)["rid"], (*second)["rid"]);
  // The offer sent out carries no rawJson member.
  EXPECT_FALSE(first->contains("rawJson"));

  // The second check replaced the first offer, so the first rid no longer finds anything.
  const Status stale = u.download_and_install((*first)["rid"].get<uint64_t>());
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().message(), "no update was found under that handle; check for updates again");
  const Status installed = u.download_and_install((*second)["rid"].get<uint64_t>());
  ASSERT_TRUE(installed.ok()) << installed.error().message();
  EXPECT_EQ(read_file(program), kNewProgram);
}

TEST_F(UpdaterTest, AnUnknownHandleIsRefused) {
  // No check has run, so handle 42 was never handed out, and the program stays untouched.
  EXPECT_FALSE(updater().download_and_install(42).ok());
  EXPECT_EQ(read_file(program), kOldProgram);
}

TEST(ReplaceProgramFile, AFolderThatCannotBeWrittenGivesAClearError) {
  // Nobody, root included, creates files in /proc/self.
  const fs::path program = "/proc/self/comm";
  const Status status = replace_program_file(program, kNewProgram);
  ASSERT_FALSE(status.ok());
  // rfind with position 0 only matches at the start, so this tests the message's prefix; the OS
  // reason that follows is left open.
  EXPECT_EQ(status.error().message().rfind("could not write beside /proc/self/comm: ", 0), 0u)
      << status.error().message();
}

TEST(ReplaceProgramFile, AMissingProgramFileIsAnError) {
  test::TempDir dir;
  const Status status = replace_program_file(dir / "gone", "x");
  ASSERT_FALSE(status.ok());
  // The old file is read before anything is written, so a missing program fails with the read
  // error and the system's reason text.
  EXPECT_EQ(status.error().message(), "could not read " + (dir / "gone").string() + ": No such file or directory");
}

}  // namespace
}  // namespace quorilo
