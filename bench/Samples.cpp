/*
 * Collects timed values in named pools and reduces them to a Markdown table of figures, floors and
 * targets. Benchmarks add to a pool by name; a Summary later looks up the same names, applies a
 * statistic such as P95 and stores the result as a row. Rows hold finished numbers, so they must
 * be added after the benchmarks have run. Print only formats the rows and counts the missed
 * targets.
 */
#include "Samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace bench {

double Samples::Percentile(double q) const
{
    if (values_.empty())
        return 0;
    // With five values and q = 0.5, ceil(2.5) gives rank 3 and index 2, the middle one; with four
    // values it gives rank 2 and index 1, the lower of the middle two. For q = 0 the rank is 0,
    // and index 0 is used.
    const auto rank = static_cast<std::size_t>(std::ceil(q * double(values_.size())));
    const std::size_t index = rank == 0 ? 0 : rank - 1;
    // Puts only the wanted value in its sorted place, which is cheaper than a full sort. It
    // reorders the samples, which is why values_ is mutable, and their order of arrival is lost.
    std::nth_element(values_.begin(), values_.begin() + std::ptrdiff_t(index), values_.end());
    return values_[index];
}

Samples& Pool(const std::string& name)
{
    // Pools are never removed, so a returned reference stays valid while others are added.
    static std::map<std::string, std::unique_ptr<Samples>> pools;
    auto& pool = pools[name];
    if (!pool)
        pool = std::make_unique<Samples>();
    return *pool;
}

double P50(const Samples& samples)
{
    return samples.Percentile(0.5);
}

double P95(const Samples& samples)
{
    return samples.Percentile(0.95);
}

double P99(const Samples& samples)
{
    return samples.Percentile(0.99);
}

std::string Summary::Describe(Bound bound, double limit, bool ratio, const std::string& unit)
{
    char text[64];
    // A limit of 1.5 at most becomes "≤ 1.5 ×" as a ratio, or "≤ 1.5 us" as an absolute figure in
    // the unit us.
    std::snprintf(text, sizeof text, "%s %g%s%s", bound == Bound::AtMost ? "≤" : "≥", limit,
                  ratio ? " ×" : " ", ratio ? "" : unit.c_str());
    return text;
}

void Summary::Ratio(const std::string& what, const std::string& unit, const std::string& ours,
                    const std::string& floor, double (*statistic)(const Samples&), Bound bound,
                    double limit)
{
    const Samples& a = Pool(ours);
    const Samples& b = Pool(floor);
    if (a.Count() == 0 || b.Count() == 0)
        return;
    Row row{what, unit, statistic(a), statistic(b), true, Describe(bound, limit, true, unit)};
    row.ratio = true;
    // Ours 30 against a floor of 20 gives 1.5, which meets a limit of at most 2. A floor of 0 is
    // not divided by.
    const double ratio = row.floor > 0 ? row.ours / row.floor : 0;
    row.met = bound == Bound::AtMost ? ratio <= limit : ratio >= limit;
    rows_.push_back(row);
}

void Summary::Absolute(const std::string& what, const std::string& unit, const std::string& ours,
                       const std::string& floor, double (*statistic)(const Samples&), Bound bound,
                       double limit)
{
    const Samples& a = Pool(ours);
    if (a.Count() == 0)
        return;
    Row row{what, unit, statistic(a), 0, false, Describe(bound, limit, false, unit)};
    // The name is tested first because Pool would create a pool for an empty name.
    if (!floor.empty() && Pool(floor).Count() > 0) {
        row.floor = statistic(Pool(floor));
        row.hasFloor = true;
    }
    row.met = bound == Bound::AtMost ? row.ours <= limit : row.ours >= limit;
    rows_.push_back(row);
}

void Summary::Info(const std::string& what, const std::string& unit, const std::string& ours,
                   const std::string& floor, double (*statistic)(const Samples&))
{
    const Samples& a = Pool(ours);
    if (a.Count() == 0)
        return;
    // met keeps its default of -1, so Print shows a dash and does not count the row as missed.
    Row row{what, unit, statistic(a), 0, false, "–"};
    if (!floor.empty() && Pool(floor).Count() > 0) {
        row.floor = statistic(Pool(floor));
        row.hasFloor = true;
    }
    rows_.push_back(row);
}

int Summary::Print() const
{
    if (rows_.empty())
        return 0;
    int missed = 0;
    std::printf("\n### %s\n\n", title_.c_str());
    std::printf("| measurement | rs232board | floor | ratio | target | met |\n");
    std::printf("|---|---:|---:|---:|---|---|\n");
    for (const Row& row : rows_) {
        char floor[32] = "–";
        char ratio[32] = "–";
        if (row.hasFloor) {
            std::snprintf(floor, sizeof floor, "%.4g %s", row.floor, row.unit.c_str());
            if (row.floor > 0)
                std::snprintf(ratio, sizeof ratio, "%.2f", row.ours / row.floor);
        }
        const char* met = row.met < 0 ? "–" : row.met ? "yes" : "**no**";
        // Only 0 counts as a miss; -1 means there was no target.
        missed += row.met == 0;
        std::printf("| %s | %.4g %s | %s | %s | %s | %s |\n", row.what.c_str(), row.ours,
                    row.unit.c_str(), floor, ratio, row.target.c_str(), met);
    }
    std::fflush(stdout);
    return missed;
}

} // namespace bench
