#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "api/api_client.h"
#include "api/session.h"
#include "lib/setup.h"
#include "lib/signed_out_handler.h"
#include "queue/account.h"
#include "queue/statement.h"
#include "shared/server_identity.h"
#include "support/eventually.h"
#include "support/memory_credentials.h"
#include "support/root_cases.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class Setup : public ::testing::Test {
 protected:
  // Sessions go to "session.json" in the temporary folder, never to a keyring.
  void SetUp() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

  SetupOptions options(fs::path local, fs::path roaming) {
    SetupOptions o;
    o.base_address = "http://127.0.0.1:9";  // nothing answers; nothing is sent without a session
    o.local_data_folder = [local]() -> Result<fs::path> { return local; };
    o.roaming_data_folder = [roaming]() -> Result<fs::path> { return roaming; };
    return o;
  }
  SetupHooks hooks() {
    SetupHooks h;
    auto emit = [this](const std::string& name, const Json& payload) {
      std::lock_guard lock(emitted_mutex);
      emitted.push_back({name, payload});
    };
    h.event_sink = std::make_shared<const EventSink>(emit);
    h.emit_to_front_end = emit;
    return h;
  }
  Status run(const SetupOptions& o) { return setup(runtime, o, hooks(), slot); }
  std::string failure(const SetupOptions& o) {
    auto done = run(o);
    return done ? "(set up)" : setup_failure_text(done.error());
  }

  test::TempDir dir;
  RuntimeHandle runtime = std::make_shared<Runtime>();
  AppStateSlot slot;
  // What the page was sent, from whichever thread sent it.
  std::vector<std::pair<std::string, Json>> emitted;
  std::mutex emitted_mutex;
  int emitted_count(const std::string& name) {
    std::lock_guard lock(emitted_mutex);
    return static_cast<int>(std::count_if(emitted.begin(), emitted.end(), [&](const auto& e) { return e.first == name; }));
  }
};

TEST_F(Setup, MakesTheDataFolderOpensTheQueueAndRegistersTheStateLast) {
  ASSERT_TRUE(run(options(dir / "a" / "local", dir / "roaming")).ok());
  EXPECT_TRUE(fs::exists(dir / "a" / "local" / "queue-127.0.0.1_9.sqlite"));
  auto state = slot.get();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->api && state->db && state->worker && state->pending);
  EXPECT_FALSE(state->worker->paused.load());

  // A second registration keeps the first record.
  ASSERT_TRUE(run(options(dir / "b", dir / "roaming")).ok());
  EXPECT_EQ(slot.get(), state);
}

TEST_F(Setup, StartsPausedOnlyWhenTheSettingIsOne) {
  for (const char* stored : {"1", "0", "true"}) {
    test::TempDir local;
    {
      auto db = *open_queue_db(local.path(), "queue-127.0.0.1_9.sqlite");
      ASSERT_TRUE(set_pref(*db, pref::kPaused, stored).ok());
      ASSERT_TRUE(set_pref(*db, pref::kAccount, "acc-1").ok());
    }
    AppStateSlot fresh;
    ASSERT_TRUE(setup(runtime, options(local.path(), dir / "roaming"), hooks(), fresh).ok());
    EXPECT_EQ(fresh.get()->worker->paused.load(), std::string(stored) == "1") << stored;
    // Without a session the stored account is not bound.
    auto conn = fresh.get()->db->lock();
    EXPECT_EQ(*query_int64(conn, "SELECT COUNT(*) FROM me"), 0);
  }
}

// Whether a session is held may have to wait for the keyring, so the stored
// account is bound in the background, as soon as that is known.
TEST_F(Setup, AStoredSessionBindsTheStoredAccount) {
  const fs::path local = dir / "local";
  {
    fs::create_directories(local);
    auto db = *open_queue_db(local, "queue-127.0.0.1_9.sqlite");
    ASSERT_TRUE(set_pref(*db, pref::kAccount, "acc-1").ok());
  }
  test::write_file(local / "session.json", session_to_json({"a", "r", 5}));
  ASSERT_TRUE(run(options(local, dir / "roaming")).ok());
  EXPECT_TRUE(test::eventually([&] {
    auto conn = slot.get()->db->lock();
    return query_int64(conn, "SELECT COUNT(*) FROM me WHERE id = 'acc-1'")->value_or(0) == 1;
  }));
}

// A keyring that answers only after the start stopped waiting for it (a
// person who typed the password to unlock it) signs the program in then:
// the stored account is bound and the page hears "signed-in".
TEST_F(Setup, AKeyringThatAnswersLateSignsInAndTellsThePage) {
  const fs::path local = dir / "local";
  {
    fs::create_directories(local);
    auto db = *open_queue_db(local, "queue-127.0.0.1_9.sqlite");
    ASSERT_TRUE(set_pref(*db, pref::kAccount, "acc-1").ok());
  }
  SetupOptions o = options(local, dir / "roaming");
  auto keyring = std::make_shared<test::MemoryCredentials>();
  keyring->put(server_identity(o.base_address), session_to_json({"a", "r", 5}));
  keyring->hold();
  o.credentials = keyring;
  ASSERT_TRUE(run(o).ok());
  auto state = slot.get();
  ASSERT_FALSE(state->api->is_signed_in());  // once its patience ran out
  EXPECT_EQ(emitted_count("signed-in"), 0);

  keyring->release();
  state->api->wait_for_keyring();
  EXPECT_TRUE(state->api->is_signed_in());
  EXPECT_EQ(emitted_count("signed-in"), 1);
  auto conn = state->db->lock();
  EXPECT_EQ(*query_int64(conn, "SELECT COUNT(*) FROM me WHERE id = 'acc-1'"), 1);
}

TEST_F(Setup, FailuresEndTheStartWithTheirOwnText) {
  const std::string prefix = "Failed to setup app: error encountered during setup hook: ";
  auto no_folder = options(dir / "local", dir / "roaming");
  no_folder.local_data_folder = []() -> Result<fs::path> { return Error("no home folder"); };
  EXPECT_EQ(failure(no_folder), prefix + "no home folder");

  test::write_file(dir / "file", "in the way");
  EXPECT_EQ(failure(options(dir / "file" / "local", dir / "roaming")),
            prefix + "Not a directory (os error 20) at " + (dir / "file").string() + ", on the way to the folder " +
                (dir / "file" / "local").string());

  auto no_roaming = options(dir / "local", dir / "roaming");
  no_roaming.roaming_data_folder = []() -> Result<fs::path> { return Error("no config folder"); };
  EXPECT_EQ(failure(no_roaming), prefix + "no config folder");

  test::write_file(dir / "bad" / "queue-127.0.0.1_9.sqlite", std::string(4096, 'x'));
  EXPECT_EQ(failure(options(dir / "bad", dir / "roaming")), prefix + "file is not a database");
  EXPECT_FALSE(slot.get());
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A permissive umask for the test's length: what the program makes must not
// depend on the umask it inherits.
struct PermissiveUmask {
  mode_t before = ::umask(0);
  ~PermissiveUmask() { ::umask(before); }
};

// The copies come in with the roaming files' modes; the local ones are the
// user's alone all the same.
TEST_F(Setup, AdoptsAnOlderQueueFromTheRoamingFolder) {
  PermissiveUmask umask;
  const std::string queue = "queue-127.0.0.1_9.sqlite";
  fs::create_directories(dir / "roaming");
  // Kept open, so the roaming queue has its write-ahead log and index too.
  auto old = *open_queue_db(dir / "roaming", queue);
  ASSERT_TRUE(set_pref(*old, "carried", "yes").ok());
  const std::vector<std::string> files{queue, queue + "-wal", queue + "-shm"};
  for (const auto& name : files) ASSERT_EQ(::chmod((dir / "roaming" / name).c_str(), 0644), 0) << name;

  ASSERT_TRUE(run(options(dir / "local", dir / "roaming")).ok());
  EXPECT_EQ(get_pref(*slot.get()->db, "carried"), "yes");
  for (const auto& name : files) EXPECT_EQ(mode_of(dir / "local" / name), 0600u) << name;
}

// The queue holds the account, event names and photo paths: nobody but the
// user may read the data folder or anything in it.
TEST_F(Setup, TheDataFolderAndItsFilesAreTheUsersAloneWhateverTheUmask) {
  PermissiveUmask umask;
  const fs::path local = dir / "share" / "local";
  ASSERT_TRUE(run(options(local, dir / "roaming")).ok());
  ASSERT_TRUE(set_pref(*slot.get()->db, "written", "yes").ok());  // the write-ahead log and its index exist now
  EXPECT_EQ(mode_of(local), 0700u);
  for (const char* name : {"queue-127.0.0.1_9.sqlite", "queue-127.0.0.1_9.sqlite-wal", "queue-127.0.0.1_9.sqlite-shm"})
    EXPECT_EQ(mode_of(local / name), 0600u) << name;
}

TEST_F(Setup, AnInstallReadableByOthersIsTightenedWhenOpened) {
  PermissiveUmask umask;
  const fs::path local = dir / "local";
  const std::string queue = "queue-127.0.0.1_9.sqlite";
  fs::create_directories(local);
  // Another connection keeps the write-ahead log and its index in place.
  auto before = *open_queue_db(local, queue);
  ASSERT_TRUE(set_pref(*before, "written", "yes").ok());
  test::write_file(local / "instance.lock", "");
  test::write_file(local / "session.json", "{}");
  const std::vector<std::string> files{queue, queue + "-wal", queue + "-shm", "instance.lock", "session.json"};
  ASSERT_EQ(::chmod(local.c_str(), 0755), 0);
  for (const auto& name : files) ASSERT_EQ(::chmod((local / name).c_str(), 0644), 0) << name;

  ASSERT_TRUE(run(options(local, dir / "roaming")).ok());
  EXPECT_EQ(mode_of(local), 0700u);
  for (const auto& name : files) EXPECT_EQ(mode_of(local / name), 0600u) << name;
  EXPECT_EQ(get_pref(*slot.get()->db, "written"), "yes");
}

// Every name under the folder with its modes and owner, links not followed.
std::map<fs::path, std::tuple<mode_t, uid_t>> everything_in(const fs::path& folder) {
  std::map<fs::path, std::tuple<mode_t, uid_t>> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
    found[entry.path()] = {info.st_mode, info.st_uid};
  }
  return found;
}

// Run with another user's HOME (`sudo -E`, `su` without "-"), the data folder
// is that user's to choose: a link to a folder of root's, say /etc, must not
// have that folder made 0700 nor the queue created in it. The start ends
// naming the folder instead, and nothing anywhere is created or changed.
TEST_F(Setup, ADataFolderThatAnotherUserControlsEndsTheStartAndIsLeftAsItWas) {
  // Somebody else, for the cases only root can set up.
  constexpr uid_t kOtherUser = 65534;
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const fs::path& base)> plant;
    const char* text;  // "{}" is the base folder
  };
  auto give_away = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path; };
  const Case cases[] = {
      {"a link to root's folder in another user's home", true,
       [&](const fs::path& base) {
         test::write_file(base / "etc" / "passwd", "root:x:0:0");
         fs::create_directories(base / "home" / ".local" / "share");
         fs::create_directory_symlink(base / "etc", base / "home" / ".local" / "share" / "app.quorilo.uploader");
         for (const char* name : {"home", "home/.local", "home/.local/share", "home/.local/share/app.quorilo.uploader"})
           give_away(base / name);
       },
       "The folder {}/home belongs to another user, "
       "so the folder {}/home/.local/share/app.quorilo.uploader cannot be used safely"},
      {"root's own data folder, left in another user's home", true,
       [&](const fs::path& base) {
         test::write_file(base / "home" / ".local" / "share" / "app.quorilo.uploader" / "queue-127.0.0.1_9.sqlite", "");
         for (const char* name : {"home", "home/.local", "home/.local/share"}) give_away(base / name);
       },
       "The folder {}/home belongs to another user, "
       "so the folder {}/home/.local/share/app.quorilo.uploader cannot be used safely"},
      {"a folder on the way that others may write into", false,
       [&](const fs::path& base) {
         fs::create_directories(base / "home" / ".local" / "share");
         ASSERT_EQ(::chmod((base / "home").c_str(), 0777), 0);
       },
       "Other users may write into the folder {}/home, "
       "so the folder {}/home/.local/share/app.quorilo.uploader cannot be used safely"},
  };
  test::RootCases root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!root.runs(c.needs_root, c.what)) continue;
    test::TempDir dir;
    const fs::path base = dir.path();
    c.plant(base);
    const auto before = everything_in(base);
    std::string text = c.text;
    for (size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 1))
      text.replace(at, 2, base.string());

    EXPECT_EQ(failure(options(base / "home" / ".local" / "share" / "app.quorilo.uploader", base / "roaming")),
              "Failed to setup app: error encountered during setup hook: " + text);
    EXPECT_EQ(everything_in(base), before);
  }
  EXPECT_FALSE(slot.get());
  // Only root can give a folder to another user (the suites run as root in CI).
  if (!root.passed_over().empty()) GTEST_SKIP() << "not run without root:" << root.passed_over();
}

// The user's own link, to a folder of their own elsewhere, keeps working: the
// queue lives where it leads, for the user alone.
TEST_F(Setup, TheUsersOwnLinkToAFolderOfTheirOwnIsTheDataFolder) {
  const fs::path local = dir / "share" / "app.quorilo.uploader", target = dir / "data" / "quorilo";
  fs::create_directories(target);
  fs::create_directories(local.parent_path());
  ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
  fs::create_directory_symlink(target, local);

  ASSERT_TRUE(run(options(local, dir / "roaming")).ok());
  EXPECT_EQ(mode_of(target), 0700u);
  EXPECT_EQ(mode_of(target / "queue-127.0.0.1_9.sqlite"), 0600u);
  EXPECT_TRUE(fs::is_symlink(local));
}

// SQLite opens no database whose path is longer than its limit less room for
// the journal's name, 504 bytes, and says so only when asked to open it,
// after the folder was made. The start is refused before anything is made,
// naming the limit, and the path counted is the one links lead to.
TEST_F(Setup, AQueuePathLongerThanSQLiteOpensEndsTheStartBeforeAnythingIsMade) {
  const std::string queue = "queue-127.0.0.1_9.sqlite";
  // A folder under `under` (made of names of at most 250 bytes) in which the
  // queue's path is `length` bytes long.
  auto folder_for = [&](const fs::path& under, size_t length) {
    fs::path folder = under;
    size_t left = length - under.native().size() - 1 - queue.size();
    for (; left > 250; left -= 201) folder /= std::string(200, 'd');
    return folder / std::string(left - 1, 'd');
  };
  struct Case {
    const char* what;
    size_t length;
    bool through_link;
    bool opens;
  };
  const Case cases[] = {
      {"the longest path SQLite opens", 504, false, true},
      {"a byte longer", 505, false, false},
      {"a short path with a link to a folder where the path is a byte longer", 505, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir base;
    const fs::path folder = folder_for(base / "data", c.length);
    fs::path local = folder;
    if (c.through_link) {
      local = base / "link";
      fs::create_directory_symlink(folder, local);
    }
    const auto before = everything_in(base.path());
    AppStateSlot fresh;
    const Status done = setup(runtime, options(local, base / "roaming"), hooks(), fresh);
    if (c.opens) {
      ASSERT_TRUE(done.ok()) << done.error().message();
      EXPECT_EQ((folder / queue).native().size(), c.length);
      EXPECT_TRUE(fs::exists(folder / queue));
      continue;
    }
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message(), "The queue's path " + (folder / queue).string() + " is " +
                                          std::to_string(c.length) + " bytes long, more than the 504 bytes SQLite can open");
    EXPECT_EQ(everything_in(base.path()), before);
  }
}

// The refused refresh unbound the queue in the step that ended its sign-in;
// by the time the handler runs, a new sign-in may have bound its own
// account, which the handler must leave alone.
TEST(SignedOutHandler, TellsThePageAndLeavesTheBindingAlone) {
  test::TempDir dir;
  auto db = *open_queue_db(dir.path(), "queue.sqlite");
  ASSERT_TRUE(bind_account(*db, std::string("acc-next")).ok());
  std::vector<std::string> happened;
  auto handler = make_signed_out_handler(
      [&](const std::string& name, const Json& payload) { happened.push_back(name + " " + payload.dump()); },
      [&] { happened.push_back("notice"); });
  handler();
  handler();  // a second refused refresh: the same again
  EXPECT_EQ(happened, (std::vector<std::string>{"signed-out null", "notice", "signed-out null", "notice"}));
  EXPECT_EQ(get_pref(*db, pref::kAccount), "acc-next");
  auto conn = db->lock();
  EXPECT_EQ(*query_int64(conn, "SELECT COUNT(*) FROM me"), 1);
}

}  // namespace
}  // namespace quorilo
