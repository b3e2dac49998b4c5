/*
 * Wraps a Google Benchmark run and turns a failure recorded through Fail into exit code 1, using
 * one flag shared by the whole process.
 */
#include "BenchMain.h"

#include <cstdio>
#include <fstream>

namespace bench {

namespace {

bool failed = false;

} // namespace

void Fail(benchmark::State& state, const std::string& message)
{
    failed = true;
    state.SkipWithError(message.c_str());
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    // If the file cannot be read, the three strings stay empty and the result is two spaces.
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int RunBenchmarks(int argc, char** argv, const std::function<void()>& summarize)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so what is left over is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    std::printf("load average before: %s\n", LoadAverage().c_str());
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load average after: %s\n", LoadAverage().c_str());
    summarize();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

} // namespace bench
