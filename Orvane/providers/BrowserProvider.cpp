#include "Orvane/providers/BrowserProvider.h"

QCoro::Task<TabCloseResult> BrowserProvider::close(BrowserTab) {
    co_return TabCloseResult::unsupported();
}
