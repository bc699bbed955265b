/*
 * Checks how an account is bound to the queue database, using a fixture that opens a fresh
 * database in a temporary folder for each test. Small helpers read the bound id from the "me"
 * table, count rows with a query and insert jobs whose account is given as SQL. The tests bind and
 * unbind with bind_account, then check "me", each job's account_id and the "account" pref. They
 * also check that scoped statements see nothing while unbound, that prefs replace earlier values,
 * and that the worker starts paused only for the stored text "1".
 */
#include <gtest/gtest.h>

#include "queue/account.h"
#include "queue/statement.h"
#include "queue/worker_start.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

class Account : public ::testing::Test {
 protected:
  // Fields are built in declaration order, so the temporary folder exists before the database is
  // opened in it.
  test::TempDir dir;
  std::shared_ptr<QueueDb> db = *open_queue_db(dir.path(), "queue.sqlite");

  int64_t count(const std::string& sql) {
    auto conn = db->lock();
    // A query that yields no value reads as -1, which no COUNT can return.
    return query_int64(conn, sql)->value_or(-1);
  }
  std::optional<std::string> bound() {
    auto conn = db->lock();
    // Only the first row is read; with no row the result is nullopt, meaning nothing is bound.
    auto stmt = Statement::prepare(conn, "SELECT id FROM me");
    return *stmt->step() ? stmt->text(0) : std::nullopt;
  }
  // The account is pasted into the statement as SQL text, so callers pass NULL or a quoted literal
  // such as 'A'.
  void add_job(const char* account_sql) {
    auto conn = db->lock();
    ASSERT_TRUE(execute(conn, std::string("INSERT INTO jobs (event_id, event_name, source, quality, account_id) "
                                          "VALUES ('e', 'E', 's', 'hd', ") + account_sql + ")")
                    .ok());
  }
};

TEST_F(Account, BindingAnotherAccountAdoptsAccountlessJobsOnly) {
  // Trace: the first account-less job goes to A on binding A; the second is added after that, so
  // binding B adopts only it, leaving one job each.
  add_job("NULL");
  ASSERT_TRUE(bind_account(*db, "A").ok());
  add_job("NULL");
  ASSERT_TRUE(bind_account(*db, "B").ok());
  EXPECT_EQ(bound(), "B");
  EXPECT_EQ(count("SELECT COUNT(*) FROM me"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE account_id='A'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE account_id='B'"), 1);
  EXPECT_EQ(get_pref(*db, pref::kAccount), "B");
  // Account ids are compared byte for byte.
  ASSERT_TRUE(bind_account(*db, "b").ok());
  EXPECT_EQ(bound(), "b");
}

TEST_F(Account, BindingTheBoundIdWritesNothing) {
  ASSERT_TRUE(bind_account(*db, "A").ok());
  {
    auto conn = db->lock();
    // The prefs are cleared so that any write by the repeated binding would bring the "account"
    // pref back.
    ASSERT_TRUE(execute(conn, "DELETE FROM prefs").ok());
  }
  add_job("NULL");
  ASSERT_TRUE(bind_account(*db, "A").ok());
  EXPECT_EQ(get_pref(*db, pref::kAccount), std::nullopt);
  // The job added while A was already bound stays account-less, so rebinding the same id adopts
  // nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs WHERE account_id IS NULL"), 1);
}

TEST_F(Account, UnbindingForgetsTheAccount) {
  ASSERT_TRUE(bind_account(*db, "A").ok());
  ASSERT_TRUE(bind_account(*db, std::nullopt).ok());
  EXPECT_EQ(bound(), std::nullopt);
  EXPECT_EQ(get_pref(*db, pref::kAccount), std::nullopt);
  // With nothing bound, unbinding deletes a stale "account" setting and nothing else.
  ASSERT_TRUE(set_pref(*db, pref::kAccount, "stale").ok());
  ASSERT_TRUE(bind_account(*db, std::nullopt).ok());
  EXPECT_EQ(get_pref(*db, pref::kAccount), std::nullopt);
}

TEST_F(Account, ScopedStatementsSeeNothingWhenUnbound) {
  add_job("'A'");
  // scope::kJobs is a condition placed after WHERE; A's job counts 0 until A is bound.
  std::string scoped = std::string("SELECT COUNT(*) FROM jobs WHERE ") + scope::kJobs;
  EXPECT_EQ(count(scoped), 0);
  ASSERT_TRUE(bind_account(*db, "A").ok());
  EXPECT_EQ(count(scoped), 1);
}

TEST_F(Account, PrefsReplaceAndMissingKeysAreNone) {
  EXPECT_EQ(get_pref(*db, "never"), std::nullopt);
  ASSERT_TRUE(set_pref(*db, pref::kPaused, "1").ok());
  ASSERT_TRUE(set_pref(*db, pref::kPaused, "0").ok());
  EXPECT_EQ(get_pref(*db, pref::kPaused), "0");
}

TEST_F(Account, WorkerStartsPausedOnlyForTheTextOne) {
  struct Case {
    std::optional<std::string> stored;
    bool paused;
  } cases[] = {{std::nullopt, false}, {"1", true}, {"0", false}, {"1 ", false}, {"true", false}};
  for (const auto& c : cases) {
    {
      auto conn = db->lock();
      // The prefs are emptied for each case so that the previous case's value cannot leak into
      // this one.
      ASSERT_TRUE(execute(conn, "DELETE FROM prefs").ok());
      if (c.stored) {
        ASSERT_TRUE(execute(conn, "INSERT INTO prefs VALUES ('paused', ?1)", *c.stored).ok());
      }
    }
    auto worker = make_worker_shared(*db);
    EXPECT_EQ(worker->paused.load(), c.paused) << c.stored.value_or("(none)");
    // The delay and hold-off start at the same values whatever the paused pref holds.
    EXPECT_EQ(worker->announce_delay.load(), 60);
    EXPECT_EQ(worker->hold_off_until.load(), 0);
  }
}

}  // namespace
}  // namespace quorilo
