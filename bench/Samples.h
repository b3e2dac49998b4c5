// Per-operation samples, pooled by name across a benchmark's repetitions, and the summary
// that sets each of our figures beside its floor.
//
// Google Benchmark reports a mean per repetition; a latency target is about the distribution
// of single operations, so each benchmark also records every operation it timed here.
// Repetitions of different benchmarks run interleaved, so a pool mixes quiet and noisy
// moments in the same way for a program and its floor.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

class Samples
{
public:
    void Add(double value) { values_.push_back(value); }
    void Add(std::chrono::steady_clock::duration elapsed)
    {
        Add(std::chrono::duration<double, std::micro>(elapsed).count());
    }
    std::size_t Count() const { return values_.size(); }
    // Nearest-rank percentile, q in [0, 1]; 0 when empty.
    double Percentile(double q) const;
    double Median() const { return Percentile(0.5); }

private:
    mutable std::vector<double> values_;
};

// The pool of this name, created empty on first use.
Samples& Pool(const std::string& name);

// A Markdown table: one row per figure of ours against its floor, with the ratio and
// whether the target holds. Rows whose pools are empty (filtered out) are left out.
class Summary
{
public:
    explicit Summary(std::string title) : title_(std::move(title)) {}

    // `limit` bounds ours / floor from above (at most) or below (at least).
    enum class Bound
    {
        AtMost,
        AtLeast
    };
    void Ratio(const std::string& what, const std::string& unit, const std::string& ours,
               const std::string& floor, double (*statistic)(const Samples&), Bound bound,
               double limit);
    // A figure of ours against an absolute limit; the floor column shows the floor's figure,
    // when one is named, for scale.
    void Absolute(const std::string& what, const std::string& unit, const std::string& ours,
                  const std::string& floor, double (*statistic)(const Samples&), Bound bound,
                  double limit);
    // A figure shown for information, without a target.
    void Info(const std::string& what, const std::string& unit, const std::string& ours,
              const std::string& floor, double (*statistic)(const Samples&));

    // Prints the table to standard output; returns the number of targets missed.
    int Print() const;

private:
    struct Row
    {
        std::string what, unit;
        double ours = 0, floor = 0;
        bool hasFloor = false;
        std::string target;
        int met = -1; // -1: no target
        bool ratio = false;
    };

    static std::string Describe(Bound bound, double limit, bool ratio, const std::string& unit);

    std::string title_;
    std::vector<Row> rows_;
};

double P50(const Samples& samples);
double P95(const Samples& samples);
double P99(const Samples& samples);

} // namespace bench
