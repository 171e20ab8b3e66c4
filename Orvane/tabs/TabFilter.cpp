#include "Orvane/tabs/TabFilter.h"

#include <QStringMatcher>

#include <array>

namespace TabFilter {
namespace {
// Case-insensitive search as QString folds case (simple case folding), with a fast path for the
// usual ASCII search text: most title and URL characters are ASCII and fold through a table.
class SearchText {
public:
    explicit SearchText(const QString& text)
        : matcher_(text, Qt::CaseInsensitive)
        , ascii_(isAscii(text)) {
        if (ascii_)
            folded_ = text.toCaseFolded();
    }

    bool foundIn(const QString& haystack) const {
        return ascii_ ? foundAscii(haystack) : matcher_.indexIn(haystack) >= 0;
    }

private:
    static bool isAscii(const QString& text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    }

    // Non-ASCII characters of the haystack fold as QString folds them (U+212A KELVIN SIGN is
    // "k"); surrogates never fold to ASCII, so they never match here.
    static char16_t fold(char16_t c) {
        static const std::array<char16_t, 128> table = [] {
            std::array<char16_t, 128> t{};
            for (char16_t i = 0; i < 128; ++i)
                t[i] = (i >= u'A' && i <= u'Z') ? char16_t(i + 32) : i;
            return t;
        }();
        return c < 128 ? table[c] : QChar::toCaseFolded(c);
    }

    bool foundAscii(const QString& haystack) const {
        const qsizetype n = folded_.size();
        const char16_t* hay = reinterpret_cast<const char16_t*>(haystack.constData());
        const char16_t* needle = reinterpret_cast<const char16_t*>(folded_.constData());
        for (qsizetype i = 0; i + n <= haystack.size(); ++i) {
            qsizetype j = 0;
            while (j < n && fold(hay[i + j]) == needle[j])
                ++j;
            if (j == n)
                return true;
        }
        return false;
    }

    QStringMatcher matcher_;
    bool ascii_;
    QString folded_;
};

bool matches(const BrowserTab& tab, const SearchText& search) {
    return search.foundIn(tab.title) || search.foundIn(tab.url);
}
} // namespace

bool matches(const BrowserTab& tab, const QString& searchText) {
    return matches(tab, SearchText(searchText));
}

QList<BrowserTab> filteredTabs(const QList<BrowserTab>& tabs, const QString& searchText) {
    if (searchText.isEmpty())
        return tabs;
    const SearchText search(searchText); // prepared once for the whole list
    QList<BrowserTab> result;
    for (const BrowserTab& tab : tabs) {
        if (matches(tab, search))
            result.append(tab);
    }
    return result;
}

} // namespace TabFilter
