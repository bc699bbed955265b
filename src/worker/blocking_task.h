#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include "runtime/thread_pool.h"

namespace quorilo {

// Runs `fn` on the pool for blocking work and waits for its answer; none
// when the task itself failed (it threw, or the pool dropped it).
template <class F>
auto run_blocking(ThreadPool& pool, F fn) -> std::optional<std::invoke_result_t<F>> {
  try {
    return pool.run(std::move(fn));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quorilo
