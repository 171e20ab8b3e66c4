#pragma once

#include "Orvane/providers/BrowserProvider.h"

#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <vector>

// Times `runs` listings of a provider (milliseconds each); `listed` gets the last tab count.
inline QCoro::Task<std::vector<double>> measureListing(BrowserProvider& provider, int runs,
                                                       qsizetype* listed) {
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        auto fetching = provider.fetchTabs();
        const QList<BrowserTab> tabs = co_await fetching;
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        *listed = tabs.size();
    }
    co_return ms;
}
