// A console reporter for the benchmarks that run ours beside a reference in one run: after the usual output
// it prints each pair with ratio = ours / reference (a pair's median when repetitions are asked for).
//
// Header-only.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench
{

// Prints, after the usual console output, each pair (ours, reference) with ratio = ours / reference.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : m_pairs(std::move(pairs))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            // In nanoseconds whatever unit the benchmark reports in.
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                m_times[r.run_name.str()] =
                    r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %14s %14s %8s\n", "ours vs reference", "ours ns", "reference ns", "ratio");
        for (const auto& [ours, reference] : m_pairs)
        {
            const double a = m_times[ours], b = m_times[reference];
            std::printf("%-34s %14.0f %14.0f %8.3f\n", ours.c_str(), a, b, b > 0 ? a / b : 0.0);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, double> m_times;
};

} // namespace bench
