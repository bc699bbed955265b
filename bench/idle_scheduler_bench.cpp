// CPU time of the upload scheduler while there is nothing to send: signed in,
// account bound, an empty queue, the program's own 3-second idle wait, for
// 60 seconds once the start is over. Each idle cycle checks the session and
// the cached account id, binds the account, makes its two claim reads, runs
// the finish announcer's reads and counts the pending files, then waits for a
// wake-up.
//
//   idle_scheduler_bench
//
// Counters: cpu_ms, the process's CPU time (user and system) over the 60 s;
// cpu_per_cycle_ms, that over the 20 cycles the wait allows; cpu_share, the
// share of one core; wakeups, the voluntary context switches of the process;
// statements, the SQL statements the scheduler ran (so the cycles did run).

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "pipeline_bench_setup.h"

namespace quorilo::bench {
namespace {

constexpr std::chrono::seconds kIdleFor{60};

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

int count_statement(unsigned, void* counter, void*, void*) {
  ++*static_cast<std::atomic<long>*>(counter);
  return 0;
}

void BM_IdleScheduler(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<long> statements{0};  // outlives the pipeline that counts into it
    BenchPipeline pipeline;
    sqlite3_trace_v2(pipeline.db->lock(), SQLITE_TRACE_STMT, &count_statement, &statements);
    pipeline.start_scheduler();
    // The first cycle asks the service for the account id; after that the
    // id comes from the client's cache. The start's traces are let go first:
    // the service watches that request's kept-alive connection for 5 s, and
    // the pool thread that sent it ends after 10 s without work.
    std::this_thread::sleep_for(std::chrono::seconds(15));

    double cpu_before = process_cpu_seconds();
    long switches_before = voluntary_switches();
    long statements_before = statements.load();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kIdleFor);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = process_cpu_seconds() - cpu_before;
    long switches = voluntary_switches() - switches_before;
    long ran = statements.load() - statements_before;
    state.SetIterationTime(wall);

    const double cycles = wall / std::chrono::duration<double>(UploadTimings{}.idle_wait).count();
    state.counters["cpu_ms"] = cpu * 1e3;
    state.counters["cpu_per_cycle_ms"] = cpu * 1e3 / cycles;
    state.counters["cpu_share"] = cpu / wall;
    state.counters["wakeups"] = double(switches);
    state.counters["statements"] = double(ran);
    state.counters["service_requests"] = double(pipeline.service.requests().size());
  }
}

BENCHMARK(BM_IdleScheduler)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quorilo::bench
