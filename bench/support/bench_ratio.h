// bench_ratio.h - the ratio lines of the benchmark programs.
//
// Every program ends its run with one line per ratio it measures against its peer, in the
// form that bench/run collects into its closing table:
//   WHAT  VALUE  (goal >= GOAL) met          or NOT MET
//   WHAT  -  (goal <= GOAL) NOT MEASURED     when a run the ratio needs did not happen
// RatioReporter keeps the real time and the rate of every run so that the ratios come from
// the same run as the console output.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // real time per run, in the run's unit
  std::map<std::string, double> rate;     // bytes or items per second
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
      auto b = r.counters.find("bytes_per_second");
      auto i = r.counters.find("items_per_second");
      if (b != r.counters.end()) rate[r.benchmark_name()] = b->second;
      if (i != r.counters.end()) rate[r.benchmark_name()] = i->second;
    }
  }
  // a / b of the two maps' values; 0 when either is missing.
  static double Of(const std::map<std::string, double> &m, const std::string &a,
                   const std::string &b) {
    auto x = m.find(a), y = m.find(b);
    if (x == m.end() || y == m.end() || y->second == 0) return 0;
    return x->second / y->second;
  }
};

// Prints one ratio line; value 0 counts as not measured. atLeast: the goal is a minimum.
inline void PrintRatio(const char *what, double value, bool atLeast, double goal) {
  const char *op = atLeast ? ">=" : "<=";
  if (value <= 0) {
    std::printf("%-52s %6s  (goal %s %.2f) NOT MEASURED\n", what, "-", op, goal);
    return;
  }
  bool met = atLeast ? value >= goal : value <= goal;
  std::printf("%-52s %6.2f  (goal %s %.2f) %s\n", what, value, op, goal, met ? "met" : "NOT MET");
}
