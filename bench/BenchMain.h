// What every benchmark program does around Google Benchmark: says where and under what load
// it ran, runs the benchmarks, prints the summary, and fails when a benchmark could not do
// its work (a wrong or missing reply is a fault, not a slow result). Times never fail a run.
#pragma once

#include "Samples.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace bench {

// Stops the benchmark with the message, and makes the program exit non-zero.
void Fail(benchmark::State& state, const std::string& message);

// Runs the benchmarks selected on the command line, then the summary. Returns the exit code.
int RunBenchmarks(int argc, char** argv, const std::function<void()>& summarize);

// "1.23 0.98 0.75" from /proc/loadavg, for the record.
std::string LoadAverage();

} // namespace bench
