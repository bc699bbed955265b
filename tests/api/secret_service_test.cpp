// The credential store against a real Secret Service: a private session bus
// and gnome-keyring-daemon with a fresh home, started by the test itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "api/api_client.h"
#include "api/credential_store.h"
#include "shared/server_identity.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quorilo {
namespace {

// A child process with its standard input and output on pipes.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Child() {
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  void write_and_close(const std::string& text) {
    (void)::write(stdin_, text.data(), text.size());
    ::close(stdin_);
    stdin_ = -1;
  }
  std::string read_line() {
    std::string line;
    char c;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The configuration of a session bus on which nothing is started on demand.
// The system's own session configuration reads the system's service files,
// so a call to org.freedesktop.secrets before the test's keyring owns the
// name would start the desktop's gnome-keyring there, and under a display
// its "new keyring" prompt would wait for a person.
std::filesystem::path write_bus_config(const std::filesystem::path& folder) {
  const auto config = folder / "bus.conf";
  test::write_file(config, "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:path=" + (folder / "bus").string() + "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\"/>\n"
                           "    <allow receive_sender=\"*\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n");
  return config;
}

TEST(SecretService, StoresReadsAndDeletesTheSession) {
  if (!on_path("dbus-daemon") || !on_path("gnome-keyring-daemon") || !on_path("gdbus"))
    GTEST_SKIP() << "no dbus-daemon, gnome-keyring-daemon or gdbus to run a Secret Service";
  test::TempDir home;
  std::filesystem::create_directory(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");

  Child bus({"dbus-daemon", "--config-file=" + write_bus_config(home.path()).string(), "--nofork",
             "--print-address=1"});
  std::string address = bus.started() ? bus.read_line() : "";
  if (address.empty()) GTEST_SKIP() << "no session bus could be started";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  Child keyring({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"});
  if (!keyring.started()) GTEST_SKIP() << "gnome-keyring-daemon could not be started";
  keyring.write_and_close("somepassword");
  // libsecret meets no Secret Service until the keyring has taken its name.
  if (std::system("gdbus wait --session --timeout 60 org.freedesktop.secrets") != 0)
    GTEST_SKIP() << "gnome-keyring-daemon never took its name on the bus";

  auto store = secret_service_store();
  const std::string service = "app.quorilo.uploader.test";
  if (!store->write_secret(service, "first")) GTEST_SKIP() << "the Secret Service did not take a secret";

  ASSERT_TRUE(store->write_secret(service, "second"));
  EXPECT_EQ(*store->read_secret(service), "second");
  ASSERT_TRUE(store->delete_secret(service));
  EXPECT_FALSE(store->read_secret(service).ok());
  EXPECT_TRUE(store->delete_secret(service));  // nothing left to delete is no failure

  // Through the client: a session goes into the keyring, the next start
  // takes it from there, and a sign-out deletes it.
  test::TempDir data;
  const std::string base = "http://127.0.0.1:9";
  ApiClientOptions options;
  options.credentials = store;
  auto client = [&] { return build_api_client(base, data.path(), options); };
  auto api = client();
  ASSERT_TRUE(api->store_session(TokenPair{"a", "r"}));
  api->wait_for_keyring();
  EXPECT_FALSE(std::filesystem::exists(data / "session.json"));
  api = client();
  ASSERT_TRUE(api->session());
  EXPECT_EQ(api->session()->refresh_token, "r");
  ASSERT_TRUE(api->store_session(std::nullopt));
  api->wait_for_keyring();
  EXPECT_FALSE(store->read_secret(server_identity(base)).ok());
}

}  // namespace
}  // namespace quorilo
