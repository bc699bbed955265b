#pragma once
// Running the main loop in a desktop test until something comes about.

#include <glib.h>

#include <chrono>
#include <functional>

namespace quorilo::test {

// Runs the main loop until `done` holds or `limit` passes; answers whether it held.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = done();
  while (!reached && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
    reached = done();
  }
  g_source_remove(tick);
  return reached;
}

}  // namespace quorilo::test
