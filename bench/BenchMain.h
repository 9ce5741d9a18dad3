#pragma once
// The main() of the benchmarks that need Qt: an application on the offscreen
// platform, Google Benchmark's own flags, an optional reporter, and a summary
// printed after the runs.

#include "base/RuntimeDirectoryNotes.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

namespace kv5::bench {

inline int RunWithQt(int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr,
                     const std::function<void()>& summary = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const kv5::RuntimeDirectoryNoteFilter runtimeDirectoryNotes;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KV5 Emulátor"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    if (summary) {
        std::printf("\n");
        summary();
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace kv5::bench
