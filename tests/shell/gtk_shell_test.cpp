/*
 * Checks two parts of the GTK shell: invoke_on_main_thread, which queues a job to run later in the
 * main loop whatever thread posts it, and the navigation checks is_own_page and is_the_page, which
 * decide from a URI alone whether a frame may show it. The URI cases cover near misses such as
 * extra host text, ports, queries and percent-encoding, plus null and empty input.
 */
#include "shell/gtk_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pump.h"

namespace quorilo {
namespace {

// No loop runs here, so any thread could take the main context: a job must
// still wait for the main loop and run there.
TEST(MainThreadHop, AJobPostedOutsideTheLoopRunsOnlyInTheMainLoop) {
  const std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<int> ran = 0;
  std::atomic<bool> on_main = true;
  auto job = [&] {
    if (std::this_thread::get_id() != main_thread) on_main = false;
    ++ran;
  };
  // One job is posted from another thread and one from the test's own thread.
  std::thread worker([&] { invoke_on_main_thread(job); });
  worker.join();
  invoke_on_main_thread(job);
  // Neither has run yet: even the post from this thread is queued rather than run in place.
  EXPECT_EQ(ran, 0);
  // Pumping the loop runs both, and on_main stays true only if each ran on this thread.
  EXPECT_TRUE(test::pump_until([&] { return ran == 2; }));
  EXPECT_TRUE(on_main);
}

TEST(NavigationPolicy, OnlyPagesOfThePrivateOriginAreShown) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"quorilo-app://localhost/", true},
      {"quorilo-app://localhost/index.html", true},
      {"quorilo-app://localhost/frame.html?x#y", true},
      {"quorilo-app://localhost", false},
      {"quorilo-app://localhost.evil/", false},
      {"quorilo-app://localhost:8080/", false},
      {"quorilo-app://other/", false},
      // Empty documents would leave the window without its page or channel.
      {"about:blank", false},
      {"about:srcdoc", false},
      {"about:blank#quorilo-app://localhost/", false},
      {"https://example.invalid/", false},
      {"file:///etc/hostname", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_page(c.uri), c.allowed) << (c.uri ? c.uri : "(null)");
}

TEST(NavigationPolicy, TheTopFrameShowsOnlyThePageItself) {
  const std::string_view page = "quorilo-app://localhost/index.html";
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"quorilo-app://localhost/index.html", true},
      {"quorilo-app://localhost/index.html#queue", true},
      {"quorilo-app://localhost/index.html#", true},
      // The page's own files and the other addresses that serve the page.
      {"quorilo-app://localhost/assets/index-88vNsFdb.js", false},
      {"quorilo-app://localhost/assets/index-CByCw5nM.css", false},
      {"quorilo-app://localhost/", false},
      {"quorilo-app://localhost/index", false},
      {"quorilo-app://localhost/index.html?x", false},
      {"quorilo-app://localhost/index.html/", false},
      {"quorilo-app://localhost/index.htmlx", false},
      {"quorilo-app://localhost/%69ndex.html", false},
      {"quorilo-app://localhost.evil/index.html", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"about:blank#quorilo-app://localhost/index.html", false},
      {"https://example.invalid/index.html", false},
      {"", false},
      {nullptr, false},
  };
  // Only the exact page address passes, with or without a fragment; a query, an extra slash,
  // another path or a percent-encoded spelling fails.
  for (const Case& c : cases) EXPECT_EQ(is_the_page(c.uri, page), c.allowed) << (c.uri ? c.uri : "(null)");
}

}  // namespace
}  // namespace quorilo
