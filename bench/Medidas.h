#pragma once

// What the benchmark programs share: the time of one operation, its percentiles as counters, and
// dialogs that say nothing.
#include "common/Dialogs.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Milliseconds since `t0`.
inline double ms(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The median and the 99th percentile of `v` (milliseconds) as the counters prefixo + "p50_ms" and
// prefixo + "p99_ms".
inline void relata(benchmark::State& state, std::vector<double> v, const std::string& prefixo = "")
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    state.counters[prefixo + "p50_ms"] = v[v.size() / 2];
    state.counters[prefixo + "p99_ms"] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// Says nothing and answers every question with `resposta`: the figures are the point.
class DialogosMudos : public Dialogs {
public:
    explicit DialogosMudos(bool resposta = false) : resposta_(resposta) {}
    void message(const QString&, MessageIcon, const QString&) override {}
    bool askYesNo(const QString&, const QString&) override { return resposta_; }
    std::optional<QString> askText(const QString&, const QString&, const QString&) override { return std::nullopt; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    std::unique_ptr<WaitWindow> wait(const QString&) override { return std::make_unique<WaitWindow>(); }

private:
    bool resposta_;
};
